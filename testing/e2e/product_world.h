#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/provider/provider_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class OpenVPNRig;
class StoreDisk;

// The product as a person has it, inside the world of testing/e2e/in-own-world:
// the provider rig, the bundle installed root-owned in a scratch prefix with
// its helpers installed through the bundle's installer (run by a supervisor,
// never by the machine's systemd), and the installed application started
// against the rig. Everything it made goes when it goes.
class ProductWorld {
 public:
  struct Options {
    ProviderRig::Options provider;
    // Seconds the quit waits for the helper before it gives up.
    int quitTimeoutSeconds = 5;
    // Seconds the application waits for a helper's answer to a request;
    // none: the product's own limit.
    std::optional<int> helperCallTimeoutSeconds;
    // Real OpenVPN servers behind a cable out of the world, listed by the
    // provider's catalogue, and a hive set up to run OpenVPN for them.
    bool openVPN = false;
    // The sudo the hive runs OpenVPN and its tools through; empty for the
    // system's. A figure puts a stand-in here that notes OpenVPN's start.
    std::string hiveSudo;
    // The application's data folder, where its store lives, on a disk of
    // this many bytes of its own, which only the application's starts see
    // (StoreDisk). None: the folder lies in the world's home.
    std::optional<std::size_t> storeDiskBytes;
    // The updater's key for the installed bundle's settings (base64 of the
    // public-key-info); none: a build without a key, which does not update.
    std::string updatePublicKey;
  };

  ProductWorld();
  explicit ProductWorld(Options options);
  ~ProductWorld();
  ProductWorld(const ProductWorld&) = delete;
  ProductWorld& operator=(const ProductWorld&) = delete;

  // What this machine lacks for a world (it is not inside in-own-world, no
  // push server to run): the scenarios cannot run here. Empty when it has it.
  const std::string& unavailable() const { return unavailable_; }
  // Why a world this machine could make was not made; empty when it is ready.
  const std::string& failure() const { return failure_; }

  ProviderRig& provider() { return *provider_; }
  const ProviderRig& provider() const { return *provider_; }
  // The account's e-mail and password in the keychain, as a person who
  // signed in before leaves them.
  bool storeCredentials();

  // A sign-in link for the account, as the provider's web page makes one.
  std::string signInLink() const;

  // Starts the installed application with `arguments`.
  SpawnedProgram& start(const std::vector<std::string>& arguments = {});
  // Starts it on X display `display` (":N"), as a person's session does;
  // later launches of the test see that display too.
  SpawnedProgram& startOnDisplay(const std::string& display, const std::vector<std::string>& arguments = {});
  SpawnedProgram& application() { return *application_; }
  // The bundle the world installed root-owned, which the application runs from.
  std::filesystem::path installedBundle() const { return program_.parent_path().parent_path().parent_path(); }
  // Runs a second launch of the installed program to its end; its status.
  std::optional<int> launchAgain(const std::vector<std::string>& arguments,
                                 std::chrono::seconds limit = std::chrono::seconds(30));
  // Kills the installed hive outright, as a crash would; its supervisor
  // starts a new one. False when none ran or it did not end.
  bool killHive();
  // Kills the installed hive each time its supervisor starts it again,
  // until the supervisor gives up and none runs. False when it still came
  // back after a minute.
  bool killHiveForGood();
  // The running hive's process id; none while none runs.
  std::optional<int> hiveProcess() const;
  // What the installed hive and its supervisor wrote, for a failure's message.
  std::string hiveLog() const;
  // Asks the running application to quit (a termination request) and
  // waits for its exit status.
  std::optional<int> quit(std::chrono::seconds limit = std::chrono::seconds(30));

  // With Options::storeDiskBytes: the store's disk filled to its last
  // page, as other programs of a person's leave it, and freed again.
  bool fillStoreDisk();
  bool freeStoreDisk();

  // The event log of the application's store, "label payload" per line.
  std::vector<std::string> events() const;
  // Whether `line` is logged, `times` times in all, within `limit` (the
  // store keeps a hundred records across starts: enough for a scenario).
  bool awaitEvent(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(60),
                  std::size_t times = 1) const;
  // Whether the application's store passes SQLite's own integrity check.
  bool storeIntact() const;
  // The values of `column` of the application's store's `table`, in order.
  std::vector<std::string> storedValues(const std::string& table, const std::string& column) const;
  // Whether the provider was asked for `path` within `limit`.
  bool awaitRequest(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Where the account's password or tokens appear: lines the application
  // wrote, files of its home and of the world's scratch folder.
  std::vector<std::string> canaryFindings() const;

  // --- Connections: present with Options::openVPN ---------------------
  // The world is laid out as a person's machine: its cable carries the
  // default route to a router, beyond which lie the catalogue's servers, the
  // provider's API and a name server for both, on public addresses.
  // The catalogue's servers, nearest to the account's location first, with
  // the names the catalogue and their certificates give them.
  static constexpr const char* kNearServer = "203.0.113.1";
  static constexpr const char* kFarServer = "203.0.113.3";
  static constexpr const char* kThirdServer = "203.0.113.5";
  static constexpr const char* kNearServerName = "ams1.vpn.vessora.test";
  static constexpr const char* kFarServerName = "fra1.vpn.vessora.test";
  static constexpr const char* kThirdServerName = "nyc1.vpn.vessora.test";
  // The provider's API, reached by its name.
  static constexpr const char* kAPIHost = "api.vessora.test";
  static constexpr const char* kAPIAddress = "203.0.113.80";
  // Beyond the world's edge: reached only outside any tunnel.
  static constexpr const char* kOutside = "198.51.100.7";
  OpenVPNRig* openVPN() { return openVPN_.get(); }

  // The settings record's connection values, written into the store while
  // the application does not run (a start made the record).
  struct ConnectionSettings {
    std::string proto = "UDP";
    int port = 1194;
    // 0 off, 1 best, 2 last used, 3 random.
    int preferredServer = 1;
    bool killSwitch = false;
    // The stored protocol: 1 OpenVPN; none leaves the choice automatic.
    std::optional<int> vpnType = 1;
  };
  bool storeConnectionSettings(const ConnectionSettings& settings);

  // Packets that left the world on the cable, counted since the last
  // resetDepartures(): to the catalogue's servers, and to anywhere else but
  // the provider's API (which the kill switch lets through by design).
  struct Departures {
    long toServers = 0;
    long elsewhere = 0;
  };
  Departures departures() const;
  bool resetDepartures() const;
  // Whether `address` answers a ping within a second.
  bool answersPing(const std::string& address) const;
  // Whether a packet filter holds back a ping beyond the world's edge, as
  // the kill switch's does while no tunnel is up.
  bool filterHolds() const;
  // OpenVPN processes running in the world.
  std::vector<int> openVPNProcesses() const;
  // IKE daemons running in the world.
  std::vector<int> ikeDaemonProcesses() const;
  // The newest event's number in the log; events() after it, each with
  // its time stamp in seconds. The log keeps only its newest records, so
  // a scenario of several starts counts from a start's mark.
  long lastEventMark() const;
  std::vector<std::pair<double, std::string>> eventsAfter(long mark) const;
  // What a connection may leave behind, one line each: the files of the
  // folders the application and the hive write OpenVPN's files to, the
  // world's packet-filter tables, and its resolver file.
  std::vector<std::string> connectionTraces() const;

 private:
  void giveTheApplicationFreshFolders();
  // Where the test finds the application's store.
  std::string storePath() const;
  bool installHelpers();
  bool startOpenVPN();
  void endOpenVPN();
  // What the helpers and the application are told about OpenVPN, as
  // settings sections (a JSON object's text).
  std::string openVPNSettings() const;

  Options options_;
  std::string unavailable_;
  std::string failure_;
  TempFolder scratch_;
  // The application's folders as they were before this world set its own.
  std::vector<std::pair<std::string, std::optional<std::string>>> outerFolders_;
  std::unique_ptr<ProviderRig> provider_;
  std::filesystem::path program_;
  std::unique_ptr<StoreDisk> storeDisk_;
  std::unique_ptr<SpawnedProgram> application_;
  std::vector<std::string> earlierOutput_;
  // Outside the scratch folder: the servers' password check holds the
  // account's password, which the canary must find nowhere the product
  // wrote.
  std::unique_ptr<TempFolder> openVPNFolder_;
  std::unique_ptr<OpenVPNRig> openVPN_;
};

// Index of `line` in `lines`; lines.size() when it is not there.
std::size_t positionOf(const std::vector<std::string>& lines, const std::string& line);

}  // namespace vessora::testing
