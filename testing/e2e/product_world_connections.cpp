// The world's connections: real OpenVPN servers behind a cable out of the
// world namespace, what the helpers and the application are told of them,
// and what a scenario measures at the world's edge.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/base/file_contents.h"
#include "platform/system/command_runner.h"
#include "testing/e2e/application_store.h"
#include "testing/e2e/processes.h"
#include "testing/e2e/product_world.h"
#include "testing/integration/name_server.h"
#include "testing/integration/network_namespace.h"
#include "testing/integration/open_vpn_rig.h"

namespace vessora::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kNft = "/usr/sbin/nft";
constexpr const char* kCountTable = "vessora_e2e_edge";
// Each transport's own server listens on one port; the catalogue's other
// ports reach it through the servers' port forward.
constexpr int kUDPPort = 1194;
constexpr int kTCPPort = 443;
// The name the application's IKEv2 servers carry by default.
constexpr const char* kIKEv2Identifier = "vpn.vessora.net";
// The resolvers of the world's resolver file (testing/e2e/in-own-world),
// where the rig's name server answers over the cable, and those the kill
// switch pins, which answer only through a tunnel, as a provider's do.
constexpr const char* kResolvers[] = {"192.0.2.53", "192.0.2.54"};
constexpr const char* kPinnedResolvers[] = {"198.18.0.1", "198.18.0.2"};

long counted(const std::string& name) {
  const auto listed = system::runCommand(kNft, {"list", "counter", "inet", kCountTable, name}, 10s).output;
  std::smatch match;
  static const std::regex packets("packets ([0-9]+)");
  return std::regex_search(listed, match, packets) ? std::atol(match[1].str().c_str()) : -1;
}

// Where the application writes OpenVPN's files (its caches folder).
fs::path applicationCaches() {
  const char* caches = std::getenv("XDG_CACHE_HOME");
  return fs::path(caches ? caches : "") / "VessoraVPN";
}

}  // namespace

bool ProductWorld::startOpenVPN() {
  for (const auto& reason : {OpenVPNRig::unavailableReason(), NameServer::unavailableReason()}) {
    if (reason.empty()) continue;
    unavailable_ = reason;
    return false;
  }
  openVPNFolder_ = std::make_unique<TempFolder>();
  openVPN_ = std::make_unique<OpenVPNRig>(
      openVPNFolder_->path() / "rig",
      OpenVPNRig::Options{.serverAddresses = {kNearServer, kFarServer, kThirdServer},
                          .serverNames = {{kNearServer, kNearServerName},
                                          {kFarServer, kFarServerName},
                                          {kThirdServer, kThirdServerName}},
                          .udpPort = kUDPPort,
                          .tcpPort = kTCPPort,
                          .forwardedPorts = {std::begin(ProviderRig::kOpenVPNPorts),
                                             std::end(ProviderRig::kOpenVPNPorts)},
                          .password = options_.provider.account.password,
                          // A dead server is noticed within seconds, as a
                          // provider's own servers have it.
                          .keepaliveSeconds = 2,
                          .clientHere = true,
                          // The name the application expects by default.
                          .ikev2Identifier = kIKEv2Identifier,
                          .defaultRoute = true,
                          .hosts = {{kAPIHost, kAPIAddress}},
                          .nameServers = {std::begin(kResolvers), std::end(kResolvers)},
                          .tunnelNameServers = {std::begin(kPinnedResolvers), std::end(kPinnedResolvers)}});
  if (!openVPN_->ready()) {
    failure_ = "the OpenVPN servers did not come up";
    return false;
  }
  options_.provider.vpnServers = {kNearServer, kFarServer, kThirdServer};
  options_.provider.vpnServerNames = {kNearServerName, kFarServerName, kThirdServerName};
  // The API listens on the far side of the cable, made there so that only
  // the cable (or a tunnel) reaches it.
  int api = -1;
  const bool entered = openVPN_->serverNamespace().inside([&] {
    api = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(api, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(443);
    ::inet_pton(AF_INET, kAPIAddress, &address.sin_addr);
    if (::bind(api, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(api, 64) != 0) {
      ::close(api);
      api = -1;
    }
  });
  if (!entered || api < 0) {
    failure_ = "the provider's API could not listen beyond the cable";
    return false;
  }
  options_.provider.api = HttpsTestServer::Listening{api, kAPIHost};
  const auto cable = openVPN_->clientInterface();
  // What leaves over the cable is counted where it leaves; the API's
  // traffic, which the kill switch lets through by design, is not.
  const std::string table = std::string("table inet ") + kCountTable +
                            " {\n  counter servers {}\n  counter elsewhere {}\n"
                            "  chain departures {\n    type filter hook postrouting priority 300;\n"
                            "    oifname \"" + cable + "\" ip daddr { " + kNearServer + ", " + kFarServer + ", " + kThirdServer +
                            " } counter name servers accept\n"
                            "    oifname \"" + cable + "\" ip daddr " + kAPIAddress + " accept\n"
                            "    oifname \"" + cable + "\" counter name elsewhere\n  }\n}\n";
  const auto rules = openVPNFolder_->path() / "edge.nft";
  std::ofstream(rules) << table;
  const auto counting = system::runCommand(kNft, {"-f", rules.string()}, 10s);
  if (counting.failed()) {
    ::close(api);
    options_.provider.api.reset();
    failure_ = "the world's edge could not be set up: " + counting.error;
    return false;
  }
  return true;
}

void ProductWorld::endOpenVPN() {
  [[maybe_unused]] auto removed = system::runCommand(kNft, {"delete", "table", "inet", kCountTable}, 10s);
  // Taking the servers' namespace takes the cable and the route with it.
  openVPN_.reset();
  openVPNFolder_.reset();
}

std::string ProductWorld::openVPNSettings() const {
  json settings = {
      {"helpers",
       {{"helperSettings",
         {{"openvpn", "/usr/sbin/openvpn"},
          // The application is root here, with a home that is not root's.
          {"rulesFolders", {applicationCaches().string()}},
          {"copyFolder", (scratch_ / "copies").string()}}}}},
      {"openVPN", {{"program", "/usr/sbin/openvpn"}, {"caCertificateFile", (openVPNFolder_->path() / "rig/ca.crt").string()}}},
      {"ikev2", {{"caCertificateFile", (openVPNFolder_->path() / "rig/ca.crt").string()}}}};
  fs::create_directories(scratch_ / "copies");
  if (!options_.hiveSudo.empty()) settings["helpers"]["helperSettings"]["tools"] = {{"sudo", options_.hiveSudo}};
  return settings.dump();
}

bool ProductWorld::storeConnectionSettings(const ConnectionSettings& settings) {
  sqlite3* db = openApplicationStore(storePath());
  bool stored = false;
  if (db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           R"(UPDATE "Settings" SET "vpnType" = ?5, "proto" = ?1, "port" = ?2, "preferredServer" = ?3,
                              "killSwitchEnabled" = ?4)",
                           -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, settings.proto.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(statement, 2, settings.port);
      sqlite3_bind_int(statement, 3, settings.preferredServer);
      sqlite3_bind_int(statement, 4, settings.killSwitch ? 1 : 0);
      if (settings.vpnType) {
        sqlite3_bind_int(statement, 5, *settings.vpnType);
      } else {
        sqlite3_bind_null(statement, 5);
      }
      stored = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return stored;
}

long ProductWorld::lastEventMark() const {
  // An unknown mark must not make every earlier event look new: a store
  // that is there is read until a read goes through.
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;;) {
    if (!fs::exists(storePath())) return 0;
    if (const auto rows = readApplicationStore("SELECT MAX(Z_PK) FROM LogRecord", storePath())) {
      return rows->empty() || rows->front().empty() ? 0 : std::atol(rows->front().front().c_str());
    }
    if (std::chrono::steady_clock::now() > deadline) return std::numeric_limits<long>::max();
    std::this_thread::sleep_for(100ms);
  }
}

std::vector<std::pair<double, std::string>> ProductWorld::eventsAfter(long mark) const {
  std::vector<std::pair<double, std::string>> events;
  const auto rows = readApplicationStore("SELECT date, label, payload FROM LogRecord WHERE Z_PK > " +
                                             std::to_string(mark) + " ORDER BY Z_PK",
                                         storePath());
  for (const auto& row : rows.value_or(std::vector<std::vector<std::string>>{})) {
    // Stored in nanoseconds.
    events.emplace_back(static_cast<double>(std::atoll(row[0].c_str())) / 1e9, row[1] + " " + row[2]);
  }
  return events;
}

ProductWorld::Departures ProductWorld::departures() const {
  return {.toServers = counted("servers"), .elsewhere = counted("elsewhere")};
}

bool ProductWorld::resetDepartures() const {
  return !system::runCommand(kNft, {"reset", "counters", "table", "inet", kCountTable}, 10s).failed();
}

bool ProductWorld::answersPing(const std::string& address) const {
  return system::runCommand("/usr/bin/fping", {"-q", "-r", "0", "-t", "1000", address}, 10s).status == 0;
}

bool ProductWorld::filterHolds() const {
  if (!resetDepartures()) return false;
  [[maybe_unused]] auto sent = system::runCommand("/usr/bin/fping", {"-q", "-r", "0", "-t", "300", kOutside}, 10s);
  return departures().elsewhere == 0;
}

std::vector<int> ProductWorld::openVPNProcesses() const {
  std::vector<int> found;
  for (const auto& process : processesHere("openvpn")) found.push_back(process.pid);
  return found;
}

std::vector<int> ProductWorld::ikeDaemonProcesses() const {
  std::vector<int> found;
  for (const auto& process : processesHere("charon-systemd")) found.push_back(process.pid);
  return found;
}

std::vector<std::string> ProductWorld::connectionTraces() const {
  std::vector<std::string> traces;
  for (const auto& folder : {applicationCaches(), scratch_ / "copies"}) {
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
      traces.push_back("file: " + entry->path().string());
    }
  }
  std::istringstream tables(system::runCommand(kNft, {"list", "tables"}, 10s).output);
  for (std::string line; std::getline(tables, line);) traces.push_back(line);
  traces.push_back("resolver: " + fileContents("/etc/resolv.conf").value_or(""));
  return traces;
}

}  // namespace vessora::testing
