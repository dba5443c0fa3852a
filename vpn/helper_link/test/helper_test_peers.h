/*
 * Gives tests a helper to talk to without installing one. HelperListener opens the service's
 * socket and runs an Export on each connection it accepts; hive() and uninstaller() build that
 * Export around a fake. Requests reach FakeHive through WholeHive, and FakeUninstaller directly.
 * The handlers with a body note the request as text in a Mailbox, then answer from values the test
 * set or with a fixed success. The same fake serves each connection of a listener, so its settings
 * and notes outlast a reconnect.
 */
#pragma once

// In-process helper peers for the tests of the helper clients: each serves
// on a real socket in the test's folder, as the helpers do.

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"
#include "testing/mailbox.h"

namespace vessora::testing {

// A hive in this process on a real socket: answers the version request with
// the strings a test sets, holds any request a test wants held, and answers
// the packet-filter and OpenVPN requests with what a test sets.
class FakeHive final : public IntercommHiveType {
 public:
  struct Versions {
    std::string shortVersion = "2.1.2";
    std::string bundleVersion = "426689335";
  };

  void setVersions(Versions versions) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
  }
  // Requests arrive here and are not answered, until released.
  void holdReplies() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Answers what was held, in arrival order, and lets later requests through at once. The replies
  // are swapped out first and run without the lock, so a completion that leads to another request
  // here does not block on mutex_.
  void releaseHeld() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
      held.swap(held_);
    }
    for (const auto& reply : held) reply();
  }
  // The client looks at the error first: true with an error still fails the request, and value
  // counts only without one.
  void setFirewallReply(bool value, std::optional<ipc::RemoteError> error) {
    std::lock_guard lock(mutex_);
    firewallReply_ = {value, std::move(error)};
  }
  void setOpenVPNReply(std::optional<ipc::RemoteError> error) {
    std::lock_guard lock(mutex_);
    openVPNReply_ = std::move(error);
  }

  Mailbox<std::string> requests;
  // Where version requests are also noted, in order with other peers.
  std::shared_ptr<Mailbox<std::string>> journal;

  // The request is noted before hold_ is looked at, so a test can wait for it in requests while
  // its answer is still held.
  void versionWithCompletion(std::function<void(std::string, std::string)> completion) override {
    requests.put("version");
    if (journal) journal->put("version");
    std::lock_guard lock(mutex_);
    // The held reply reads versions_ when it runs, not now: hold, ask, setVersions, then
    // releaseHeld answers with the new strings.
    if (hold_) return held_.push_back([this, completion] { completion(versions_.shortVersion, versions_.bundleVersion); });
    completion(versions_.shortVersion, versions_.bundleVersion);
  }
  void flushDNSWithCompletion(std::function<void(bool)> completion) override {
    requests.put("flushDNS");
    std::lock_guard lock(mutex_);
    if (hold_) return held_.push_back([completion] { completion(true); });
    completion(true);
  }
  // hold_ is not consulted here or in connectWithType, so these answer even while version and
  // flushDNS replies are held.
  void firewallEnable(bool enable, FirewallCompletion completion) override {
    requests.put(enable ? "firewallEnable true" : "firewallEnable false");
    std::lock_guard lock(mutex_);
    completion(firewallReply_.first, firewallReply_.second);
  }
  void connectWithType(HiveVPNType type, std::string ovpn, std::string config, std::string credentials,
                       OpenVPNCompletion completion) override {
    requests.put("connect " + std::to_string(static_cast<int>(type)) + " " + ovpn + " " + config + " " + credentials);
    std::lock_guard lock(mutex_);
    completion(openVPNReply_);
  }

  // From here to isConnectedWithCompletion nothing is noted and the completion is never called, so
  // a client's request to one of these ends only with its time limit or its link.
  void updateRequiredWithShort(std::string, std::string, std::function<void(bool)>) override {}
  void pingWithCompletion(std::function<void()>) override {}
  void ifconfigWithCompletion(std::function<void(std::string)>) override {}
  void hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)>) override {}
  void resolveDNSWithName(std::string, std::function<void(std::string)>) override {}
  void currentDNSWithHardware(std::vector<std::string>, std::function<void(DNSServers)>) override {}
  void changeDNSWithServers(std::vector<std::string>, std::string, std::function<void(bool)>) override {}
  void removeUninstallerWithCompletion(std::function<void()>) override {}
  void firewallStateWithCompletion(FirewallCompletion) override {}
  void firewallActivateWithRulesPath(std::string, bool, FirewallCompletion) override {}
  void firewallDeactivateWithCompletion(FirewallCompletion) override {}
  void firewallRulesSaveWithCompletion(std::function<void(bool)>) override {}
  void firewallRulesRestoreWithCompletion(FirewallCompletion) override {}
  void disconnectWithCompletion(OpenVPNCompletion) override {}
  void isConnectedWithCompletion(std::function<void(bool)>) override {}

  // The password parameter has no name and is not noted, and the authority is noted only by size:
  // a 3-byte one ends the line with 3. The answer is success whatever setOpenVPNReply was given.
  void ikev2PrepareWithServer(std::string server, std::string identifier, std::string username, std::string,
                              std::string authority, IKEv2Completion completion) override {
    requests.put("ikev2Prepare " + server + " " + identifier + " " + username + " " + std::to_string(authority.size()));
    completion(std::nullopt);
  }
  void ikev2StartWithServer(std::string server, std::string identifier, std::string username, std::string,
                            std::string authority, IKEv2Completion completion) override {
    requests.put("ikev2Start " + server + " " + identifier + " " + username + " " + std::to_string(authority.size()));
    completion(std::nullopt);
  }
  void ikev2StopWithCompletion(IKEv2Completion completion) override {
    requests.put("ikev2Stop");
    completion(std::nullopt);
  }

 private:
  std::mutex mutex_;
  Versions versions_;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
  std::pair<bool, std::optional<ipc::RemoteError>> firewallReply_{true, std::nullopt};
  std::optional<ipc::RemoteError> openVPNReply_;
};

// The uninstaller's one request, recorded in a shared journal.
class FakeUninstaller final : public IntercommUninstallerType {
 public:
  // The journal must not be null, as it is used unchecked; handing the same one to a FakeHive
  // shows whether version or uninstall came first.
  explicit FakeUninstaller(std::shared_ptr<Mailbox<std::string>> journal) : journal_(std::move(journal)) {}
  void uninstallWithCompletion(std::function<void()> completion) override {
    journal_->put("uninstall");
    completion();
  }

 private:
  std::shared_ptr<Mailbox<std::string>> journal_;
};

// A stand-in hive that serves every request itself, exported as the real
// one is: as its parts.
class WholeHive final : public IntercommHiveParts {
 public:
  // All four parts are the same object, so the references handed out stay good as long as this
  // holder lives.
  explicit WholeHive(std::shared_ptr<IntercommHiveType> hive) : hive_(std::move(hive)) {}
  IntercommSystemType& system() override { return *hive_; }
  IntercommFirewallType& firewall() override { return *hive_; }
  IntercommOpenVPNType& openVPN() override { return *hive_; }
  IntercommIKEv2Type& ikev2() override { return *hive_; }

 private:
  std::shared_ptr<IntercommHiveType> hive_;
};

// Serves one helper's service under a folder with an exported object made
// for each connection, until stopped.
class HelperListener {
 public:
  using Export = std::function<void(ipc::Connection&)>;

  ~HelperListener() { stop(); }

  bool start(const std::filesystem::path& folder, std::string_view service, Export exportTo) {
    // Only the user running the test is listed as a peer. On failure listener_ is left as it was.
    auto listener = ipc::Listener::forService(folder, std::string(service), {.users = {::getuid()}});
    if (!listener) return false;
    listener_ = *listener;
    listener_->setDelegate([this, exportTo](const std::shared_ptr<ipc::Connection>& connection) {
      // The interfaces and the object are set before resume, so the first request already finds
      // them.
      exportTo(*connection);
      connection->resume();
      std::lock_guard lock(mutex_);
      accepted_.push_back(connection);
      acceptedBox.put(connection);
      return true;
    });
    listener_->resume();
    return true;
  }

  // Stops listening and ends every accepted connection.
  void stop() {
    // The exchange leaves listener_ null, so the destructor's stop after an explicit one finds
    // nothing to end. Listening ends before the accepted connections are collected.
    if (listener_) std::exchange(listener_, nullptr)->invalidate();
    std::vector<std::shared_ptr<ipc::Connection>> accepted;
    {
      std::lock_guard lock(mutex_);
      accepted.swap(accepted_);
    }
    for (const auto& connection : accepted) {
      connection->invalidate();
      // The empty job waits for the work queued on the connection before it, so stop must not be
      // called from that queue.
      connection->queue().sync([] {});
    }
  }

  static Export hive(std::shared_ptr<IntercommHiveType> hive) {
    return [hive](ipc::Connection& connection) {
      connection.setExportedInterface(intercomm::hiveInterface());
      // Each connection gets its own WholeHive around the one shared hive; the remote interface
      // set next lets the hive's side call the client back.
      connection.setExportedObject(intercomm::exportHive(std::make_shared<WholeHive>(hive)));
      connection.setRemoteInterface(intercomm::consoleClientInterface());
    };
  }
  static Export uninstaller(std::shared_ptr<IntercommUninstallerType> uninstaller) {
    return [uninstaller](ipc::Connection& connection) {
      connection.setExportedInterface(intercomm::uninstallerInterface());
      connection.setExportedObject(intercomm::exportUninstaller(uninstaller));
    };
  }

  Mailbox<std::shared_ptr<ipc::Connection>> acceptedBox;

 private:
  std::shared_ptr<ipc::Listener> listener_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<ipc::Connection>> accepted_;
};

}  // namespace vessora::testing
