// The kill switch on this system, measured: a client namespace behind a
// virtual cable to a "world" namespace that counts every packet reaching
// it, an OpenVPN tunnel across the cable, and the hive, installed by the
// bundle's installer and kept running by its supervisor in the client
// namespace, running our pfctl, networksetup and dscacheutil there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <atomic>
#include <sstream>
#include <thread>

#include "foundation/async/emitter.h"
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/pfctl/rule_fixtures.h"
#include "platform/system/helper_installer.h"
#include "testing/integration/installed_helpers.h"
#include "testing/integration/network_namespace.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/fake_tunnel.h"
#include "vpn/kill_switch/kill_switch_presenter.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora {
namespace {

using testing::InstalledHelpers;
using testing::Mailbox;
using testing::NetworkNamespace;
using testing::SpawnedProgram;

constexpr const char* kWorld = "198.18.1.1";       // the tunnel endpoint
constexpr const char* kElsewhere = "198.18.2.1";   // the user's own resolver, a web server
constexpr const char* kInternet = "203.0.113.9";   // any host beyond the world's edge
constexpr const char* kTunnelPeer = "198.19.0.1";
constexpr const char* kWorldIPv6 = "2001:db8:1::1";
const std::vector<std::string> kPinned = {"198.18.0.1", "198.18.0.2"};
constexpr const char* kUserResolver = "nameserver 198.18.2.1\noptions timeout:1 attempts:1\n";

// What reached the world on the cable since the last reset.
struct Arrivals {
  long tunnel = 0;     // to the tunnel endpoint, which the rules let through
  long pinnedDNS = 0;  // to a pinned resolver
  long dnsLeaks = 0;   // to any other resolver
  long ipv6 = 0;       // IPv6 of any kind
  long leaked = 0;     // anything else, DNS leaks included
  long inside = 0;     // out of the tunnel, at its far end
};

class ConsoleLines final : public IntercommConsoleClientType {
 public:
  void logWithMessage(std::string, std::function<void()> done) override { done(); }
  void consoleWithMessage(std::string, std::function<void()> done) override { done(); }
  void errorWithMessage(std::string, std::int64_t, std::function<void()> done) override { done(); }
  void ikev2StatusWithStatus(std::int64_t, std::int64_t, std::function<void()> done) override { done(); }
  void openVPNEndedWithStatus(std::int64_t, std::function<void()> done) override { done(); }
};

void sendUDP(int family, const std::string& address, int port, int count) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage target{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  }
  for (int i = 0; i < count; ++i) {
    [[maybe_unused]] auto sent = ::sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&target), length);
  }
  ::close(fd);
}

void startTCP(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  [[maybe_unused]] auto started = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
  ::close(fd);
}

// Whether /run here is not the machine's, which with-private-run names.
bool inPrivateRun() {
  const char* machine = std::getenv("VESSORA_MACHINE_RUN");
  struct stat own {};
  return machine != nullptr && ::stat("/run", &own) == 0 &&
         machine != std::to_string(own.st_dev) + ":" + std::to_string(own.st_ino);
}

class KillSwitchLeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    // The hive's filter tool takes its lock in /run, and the namespaces are
    // named there: all of it goes into a /run of the test's own, which goes
    // with the test, never into the machine's.
    ASSERT_TRUE(inPrivateRun()) << "run through testing/integration/with-private-run";
    client_ = std::make_unique<NetworkNamespace>("c");
    world_ = std::make_unique<NetworkNamespace>("w");
    ASSERT_FALSE(system::runCommand("/usr/sbin/ip", {"link", "add", "vskc", "netns", client_->name(), "type", "veth",
                                                     "peer", "name", "vskw", "netns", world_->name()})
                     .failed());
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"ip", "addr", "add", "198.18.1.2/24", "dev", "vskc"},
             {"ip", "addr", "add", "2001:db8:1::2/64", "dev", "vskc", "nodad"},
             {"ip", "link", "set", "vskc", "up"},
             {"ip", "route", "add", "default", "via", kWorld}}) {
      ASSERT_FALSE(client_->run(command).failed());
    }
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"ip", "addr", "add", "198.18.1.1/24", "dev", "vskw"},
             {"ip", "addr", "add", "2001:db8:1::1/64", "dev", "vskw", "nodad"},
             {"ip", "addr", "add", "198.18.0.1/32", "dev", "lo"},
             {"ip", "addr", "add", "198.18.0.2/32", "dev", "lo"},
             {"ip", "addr", "add", "198.18.2.1/32", "dev", "lo"},
             {"ip", "link", "set", "vskw", "up"}}) {
      ASSERT_FALSE(world_->run(command).failed());
    }
    std::ofstream(folder_ / "count.nft") << "table inet count {\n"
                                            "  counter tunnel {}\n  counter pinned {}\n  counter dns {}\n"
                                            "  counter leaked {}\n  counter inside {}\n  counter ipv6 {}\n"
                                            "  chain arrivals {\n    type filter hook prerouting priority raw;\n"
                                            "    iifname \"tun0\" counter name inside accept\n"
                                            "    iifname != \"vskw\" accept\n"
                                            "    ip daddr 198.18.1.1 counter name tunnel accept\n"
                                            "    ip daddr { 198.18.0.1, 198.18.0.2 } th dport 53 counter name pinned accept\n"
                                            "    th dport 53 counter name dns\n"
                                            "    meta nfproto ipv6 counter name ipv6\n"
                                            "    counter name leaked\n  }\n}\n";
    ASSERT_FALSE(world_->run({"nft", "-f", (folder_ / "count.nft").string()}).failed());
    std::ofstream(client_->resolverFile()) << kUserResolver;
    ASSERT_FALSE(system::runCommand("/usr/sbin/openvpn", {"--genkey", "secret", (folder_ / "key").string()}).failed());
    // Never the machine's own DNS: the wrapper runs only where the
    // namespace has a resolver file of its own, and hides resolvectl in the
    // private mount namespace `ip netns exec` makes, since a resolved on this
    // machine would take link numbers of the namespace for its own links.
    const auto wrapper = folder_ / "networksetup";
    std::ofstream(wrapper) << "#!/bin/sh\n[ -f " << client_->resolverFile().string() << " ] || exit 3\n"
                           << "exec /usr/sbin/ip netns exec " << client_->name()
                           << " /bin/sh -c 'if [ -e /usr/bin/resolvectl ]; then"
                              " mount --bind /dev/null /usr/bin/resolvectl || exit 4; fi; exec \"$0\" \"$@\"' "
                           << VESSORA_NETWORKSETUP_PROGRAM << " \"$@\"\n";
    ::chmod(wrapper.c_str(), 0700);
    // The tools run hundreds of times here; checking each short run for
    // leaks is the unit tests' job and would only cost time.
    const auto sudo = folder_ / "sudo";
    std::ofstream(sudo) << "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0 exec /usr/bin/sudo --preserve-env=ASAN_OPTIONS \"$@\"\n";
    ::chmod(sudo.c_str(), 0700);
    std::filesystem::create_directory(folder_ / "rules");
    before_ = clientRuleset();
    const nlohmann::json settings = {
        {"rulesFolders", {(folder_ / "rules").string(), (folder_ / "cache" / "Vessora").string()}},
        {"copyFolder", folder_.path().string()},
        {"tools",
         {{"sudo", sudo.string()},
          {"pfctl", VESSORA_PFCTL_PROGRAM},
          {"dscacheutil", VESSORA_DSCACHEUTIL_PROGRAM},
          {"networksetup", networksetupTool().empty() ? wrapper.string() : networksetupTool()}}}};
    helpers_ = std::make_unique<InstalledHelpers>(InstalledHelpers::Options{.folder = folder_ / "installed",
                                                                            .hiveProgram = VESSORA_HIVE_PROGRAM,
                                                                            .uninstallerProgram = VESSORA_UNINSTALLER_PROGRAM,
                                                                            .installerProgram = VESSORA_INSTALLER_PROGRAM,
                                                                            .policyFile = VESSORA_POLICY_FILE,
                                                                            .helperSettings = settings.dump(),
                                                                            .networkNamespace = client_->path(),
                                                                            .confinement = confinement()});
  }

  // Words that run the installer, and so the helpers, confined; none here.
  virtual std::vector<std::string> confinement() { return {}; }
  // The network-service tool the hive runs; empty: the wrapper above.
  virtual std::string networksetupTool() { return {}; }

  // Uninstalled before the namespaces go, as a person removes the helpers.
  void TearDown() override {
    if (connection_) connection_->invalidate();
    if (!installed_) return;
    EXPECT_EQ(helpers_->remove(), "");
    EXPECT_TRUE(helpers_->systemRootAsBefore());
  }

  std::string clientRuleset() const { return client_->run({"nft", "list", "ruleset"}).output; }
  std::string clientResolver() const {
    std::ifstream in(client_->resolverFile());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<SpawnedProgram> startServer() {
    auto server = std::make_unique<SpawnedProgram>(
        "/usr/sbin/ip", world_->exec({"openvpn", "--dev", "tun0", "--ifconfig", kTunnelPeer, "198.19.0.2", "--secret",
                                      (folder_ / "key").string(), "--cipher", "AES-256-CBC", "--proto", "udp",
                                      "--local", kWorld, "--port", "1194", "--verb", "3"}));
    EXPECT_TRUE(server->awaitLine("UDPv4 link local"));
    return server;
  }

  void startTunnel() {
    server_ = startServer();
    tunnelClient_ = std::make_unique<SpawnedProgram>(
        "/usr/sbin/ip", client_->exec({"openvpn", "--dev", "tun0", "--ifconfig", "198.19.0.2", kTunnelPeer, "--secret",
                                       (folder_ / "key").string(), "--cipher", "AES-256-CBC", "--proto", "udp",
                                       "--remote", kWorld, "1194", "--ping", "1", "--verb", "3"}));
    ASSERT_TRUE(tunnelClient_->awaitLine("Initialization Sequence Completed"));
  }

  // The first time installs the helpers; after killHive() the supervisor
  // brings the hive back. Either way the link is made anew, as the
  // application's is.
  void startHive() {
    if (!installed_) {
      installed_ = true;
      ASSERT_EQ(helpers_->install(), "");
    } else {
      ASSERT_TRUE(helpers_->reviveHive()) << "the supervisor did not bring the hive back";
    }
    auto connection = ipc::Connection::toService(helpers_->socketRoot(), std::string(intercomm::kHiveServiceName),
                                                 {.privileged = true});
    connection->setRemoteInterface(intercomm::hiveInterface());
    connection->setExportedInterface(intercomm::consoleClientInterface());
    connection->setExportedObject(intercomm::exportConsoleClient(std::make_shared<ConsoleLines>()));
    connection->resume();
    if (connection_) connection_->invalidate();
    connection_ = connection;
    proxy_ = intercomm::hiveProxy(connection, {});
  }
  // Nothing serves in its place until the next startHive().
  void killHive() { ASSERT_TRUE(helpers_->killHive()) << "the installed hive did not run or did not end"; }

  std::string rulesFile(const std::string& name, const std::string& text) {
    const auto path = folder_ / "rules" / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0600);
    return "file://" + path.string();
  }

  bool firewall(const std::function<void(IntercommFirewallType::FirewallCompletion)>& request) {
    Mailbox<bool> reply;
    request([&](bool ok, std::optional<ipc::RemoteError>) { reply.put(ok); });
    return reply.take().value_or(false);
  }
  bool changeDNS(const std::vector<std::string>& servers) {
    Mailbox<bool> reply;
    proxy_->changeDNSWithServers(servers, "Ethernet", [&](bool ok) { reply.put(ok); });
    return reply.take().value_or(false);
  }

  // What the kill switch does when it goes on with the tunnel up.
  void switchOn() {
    const std::string rules = rulesFile("on", pf::testing::activateRules("utun0", kWorld));
    ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallEnable(true, done); }));
    ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallActivateWithRulesPath(rules, false, done); }));
    ASSERT_TRUE(changeDNS(kPinned));
  }
  void switchOff() {
    ASSERT_TRUE(changeDNS({"Empty"}));
    ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallDeactivateWithCompletion(done); }));
    ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallEnable(false, done); }));
  }

  Arrivals arrivals() const {
    Arrivals counted;
    const auto listing = nlohmann::json::parse(world_->run({"nft", "-j", "list", "counters"}).output, nullptr, false);
    if (!listing.contains("nftables")) return counted;
    for (const auto& item : listing["nftables"]) {
      if (!item.contains("counter")) continue;
      const std::string name = item["counter"]["name"];
      const long packets = item["counter"]["packets"];
      if (name == "tunnel") counted.tunnel = packets;
      if (name == "pinned") counted.pinnedDNS = packets;
      if (name == "dns") counted.dnsLeaks = packets;
      if (name == "leaked") counted.leaked = packets;
      if (name == "inside") counted.inside = packets;
      if (name == "ipv6") counted.ipv6 = packets;
    }
    return counted;
  }

  // Every way out the client has: a query to the user's own resolver, TCP
  // and UDP to the world and beyond, IPv6, then through the tunnel. The
  // last packet goes to a pinned resolver, which the rules let through, so
  // once it is counted everything sent before it over the cable has been.
  Arrivals probe(bool expectTunnel) {
    world_->run({"nft", "reset", "counters"});
    EXPECT_TRUE(client_->inside([] {
      sendUDP(AF_INET, kElsewhere, 53, 3);
      startTCP(kElsewhere, 80);
      sendUDP(AF_INET, kInternet, 443, 3);
      sendUDP(AF_INET6, kWorldIPv6, 9, 3);
      sendUDP(AF_INET, kTunnelPeer, 9, 3);
    })) << "the probes could not enter the client namespace";
    // Through the resolver file and the rules, the way programs resolve.
    client_->run({"getent", "hosts", "probe.example"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Arrivals counted = arrivals();
    while ((counted.pinnedDNS == 0 && counted.leaked == 0) || (expectTunnel && counted.inside < 3)) {
      if (std::chrono::steady_clock::now() > deadline) break;
      // Each look runs nft in the world; a pause between looks keeps them
      // from following one another as fast as they can be started.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      counted = arrivals();
    }
    return counted;
  }

  vessora::testing::TempFolder folder_;
  std::unique_ptr<NetworkNamespace> client_;
  std::unique_ptr<NetworkNamespace> world_;
  std::string before_;
  std::unique_ptr<SpawnedProgram> server_;
  std::unique_ptr<SpawnedProgram> tunnelClient_;
  std::unique_ptr<InstalledHelpers> helpers_;
  bool installed_ = false;
  std::shared_ptr<ipc::Connection> connection_;
  std::shared_ptr<IntercommHiveType> proxy_;
};

TEST_F(KillSwitchLeakTest, NothingLeavesOutsideTheTunnelWhileTheSwitchIsOn) {
  ASSERT_NO_FATAL_FAILURE(startTunnel());
  ASSERT_NO_FATAL_FAILURE(startHive());

  // The counting works: with the switch off the probes reach the world.
  const Arrivals off = probe(true);
  EXPECT_GE(off.leaked, 10);
  EXPECT_GE(off.dnsLeaks, 4);
  EXPECT_GE(off.ipv6, 3);

  ASSERT_NO_FATAL_FAILURE(switchOn());
  EXPECT_NE(clientResolver().find("nameserver 198.18.0.1\nnameserver 198.18.0.2\n"), std::string::npos);
  const Arrivals up = probe(true);
  EXPECT_EQ(up.leaked, 0);
  EXPECT_EQ(up.dnsLeaks, 0);
  EXPECT_EQ(up.ipv6, 0);
  EXPECT_GE(up.inside, 3) << "the tunnel still carries traffic";
  EXPECT_GE(up.pinnedDNS, 1) << "the pinned resolver is asked";

  // The server goes away; the client keeps trying to reach it.
  server_.reset();
  const Arrivals dropped = probe(false);
  EXPECT_EQ(dropped.leaked, 0);
  server_ = startServer();
  Arrivals back;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (back.inside < 3 && std::chrono::steady_clock::now() < deadline) back = probe(true);
  EXPECT_GE(back.inside, 3) << "the tunnel came back";
  EXPECT_EQ(back.leaked, 0);

  // The helper dies: the filter stays as loaded.
  ASSERT_NO_FATAL_FAILURE(killHive());
  const Arrivals orphaned = probe(true);
  EXPECT_EQ(orphaned.leaked, 0);

  ASSERT_NO_FATAL_FAILURE(startHive());
  ASSERT_NO_FATAL_FAILURE(switchOff());
  EXPECT_EQ(clientRuleset(), before_);
  EXPECT_EQ(clientResolver(), kUserResolver);
  const Arrivals after = probe(true);
  EXPECT_GE(after.leaked, 10);

  std::cout << "leaked packets: switch off (control) " << off.leaked << ", tunnel up " << up.leaked
            << ", tunnel dropped " << dropped.leaked << ", tunnel back " << back.leaked << ", helper killed "
            << orphaned.leaked << "; DNS to other resolvers while on " << up.dnsLeaks + dropped.dnsLeaks
            << "; IPv6 while on " << up.ipv6 + dropped.ipv6 + back.ipv6 + orphaned.ipv6 << " (control "
            << off.ipv6 << ")\n";
}

TEST_F(KillSwitchLeakTest, QuickTogglingEndsInTheLastRequestedState) {
  ASSERT_NO_FATAL_FAILURE(startHive());
  // The counting works here too: with the filter off the probes arrive.
  EXPECT_GE(probe(false).leaked, 10);
  const std::string rules = rulesFile("on", pf::testing::activateRules("utun0", kWorld));
  // One flip right after the other, as fast as the switch can be flipped:
  // rules loaded, rules flushed, with the filter enabled throughout.
  ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallEnable(true, done); }));
  int flipped = 0;
  for (int i = 0; i < 100; ++i) {
    const bool done = firewall([&](auto reply) {
      if (i % 2 == 0) proxy_->firewallActivateWithRulesPath(rules, false, reply);
      else proxy_->firewallDeactivateWithCompletion(reply);
    });
    if (!done) break;
    ++flipped;
  }
  EXPECT_EQ(flipped, 100);
  EXPECT_EQ(probe(false).leaked, 0) << "flushed while enabled, the filter still holds";
  ASSERT_TRUE(firewall([&](auto done) { proxy_->firewallEnable(false, done); }));
  EXPECT_EQ(clientRuleset(), before_) << "nothing left behind after the last off";

  EXPECT_TRUE(firewall([&](auto done) { proxy_->firewallEnable(true, done); }));
  EXPECT_TRUE(firewall([&](auto done) { proxy_->firewallActivateWithRulesPath(rules, false, done); }));
  EXPECT_NE(clientRuleset().find("hook output"), std::string::npos);
  const Arrivals on = probe(false);
  EXPECT_EQ(on.leaked, 0);
}

// A hive killed right after any step of an activation leaves the machine
// closed: the filter it enabled holds everything until the rules come, and
// the rules hold once they came.
TEST_F(KillSwitchLeakTest, AHiveKilledAfterAnyStepOfAnActivationLeavesItClosed) {
  ASSERT_NO_FATAL_FAILURE(startTunnel());
  const std::string rules = rulesFile("on", pf::testing::activateRules("utun0", kWorld));
  const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
      {"enable", [&] { return firewall([&](auto done) { proxy_->firewallEnable(true, done); }); }},
      {"load", [&] { return firewall([&](auto done) { proxy_->firewallActivateWithRulesPath(rules, false, done); }); }},
      {"pin DNS", [&] { return changeDNS(kPinned); }},
  };
  for (std::size_t done = 1; done <= steps.size(); ++done) {
    ASSERT_NO_FATAL_FAILURE(startHive());
    for (std::size_t i = 0; i < done; ++i) ASSERT_TRUE(steps[i].second()) << steps[i].first;
    ASSERT_NO_FATAL_FAILURE(killHive());
    const Arrivals orphaned = probe(false);
    EXPECT_EQ(orphaned.leaked, 0) << "killed after " << steps[done - 1].first;
    EXPECT_EQ(orphaned.dnsLeaks, 0) << "killed after " << steps[done - 1].first;
    ASSERT_NO_FATAL_FAILURE(startHive());
    ASSERT_NO_FATAL_FAILURE(switchOff());
  }
  EXPECT_EQ(clientRuleset(), before_);
  EXPECT_GE(probe(true).leaked, 10) << "the counting works";
}

// The kill switch itself, driven the way the application drives it, over
// the real hive: a packet sender runs the whole time and nothing it sends
// may leave outside the tunnel.
// The hive as its systemd unit confines it, as far as its tools can tell:
// the unit's capability bounding set and no new privileges; /etc, /usr and
// /run read-only but for the resolver file (here the client namespace's)
// and the helpers' runtime folder. No systemd runs here, so a mount
// namespace and setpriv stand in for it.
class KillSwitchConfinedTest : public KillSwitchLeakTest {
 protected:
  // The capabilities the installed unit keeps, in setpriv's words.
  static std::string unitCapabilities() {
    const system::HelperInstaller installer({.bundle = "/nonexistent"}, nullptr);
    const std::string unit = installer.systemdUnit(InstalledHelpers::kHive, {"/nonexistent"});
    const std::string key = "\nCapabilityBoundingSet=";
    const auto start = unit.find(key) + key.size();
    std::istringstream names(unit.substr(start, unit.find('\n', start) - start));
    std::string list = "-all";
    for (std::string name; names >> name;) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      list += ",+" + name.substr(std::string("cap_").size());
    }
    return list;
  }

  std::vector<std::string> confinement() override {
    const auto script = folder_ / "confine";
    std::ofstream(script) << "#!/bin/sh\n"
                             "exec /usr/bin/unshare --mount /bin/sh -c '\n"
                             "set -e\n"
                             "mkdir -p -m 0711 /run/vessora\n"
                             "for folder in /etc /usr /run; do\n"
                             "  mount --bind $folder $folder; mount -o remount,bind,ro $folder\n"
                             "done\n"
                             "mount --bind "
                          << client_->resolverFile().string()
                          << " /etc/resolv.conf; mount -o remount,bind,rw /etc/resolv.conf\n"
                             "mount --bind /run/vessora /run/vessora; mount -o remount,bind,rw /run/vessora\n"
                             // resolved on this machine would take the namespace's links for its own
                             "if [ -e /usr/bin/resolvectl ]; then mount --bind /dev/null /usr/bin/resolvectl; fi\n"
                             "exec /usr/bin/setpriv --no-new-privs --inh-caps=-all --bounding-set="
                          << unitCapabilities() << " \"$@\"\n' confine \"$@\"\n";
    ::chmod(script.c_str(), 0700);
    return {script.string()};
  }
  std::string networksetupTool() override { return VESSORA_NETWORKSETUP_PROGRAM; }
};

TEST_F(KillSwitchConfinedTest, TheHiveUnderItsUnitsRestrictionsSwitchesTheFilterAndPinsDNS) {
  startHive();
  // Truly confined: the hive cannot mount, and holds no capability the
  // unit leaves out.
  const auto hive = helpers_->hive();
  ASSERT_TRUE(hive.has_value());
  std::ifstream status("/proc/" + std::to_string(*hive) + "/status");
  std::string line, bounding, noNewPrivileges;
  while (std::getline(status, line)) {
    if (line.starts_with("CapBnd:")) bounding = line.substr(7);
    if (line.starts_with("NoNewPrivs:")) noNewPrivileges = line.substr(11);
  }
  const unsigned long long capabilities = std::stoull(bounding, nullptr, 16);
  EXPECT_EQ(capabilities & (1ull << 21), 0u) << "CAP_SYS_ADMIN kept";
  EXPECT_EQ(capabilities & (1ull << 1), 0u) << "CAP_DAC_OVERRIDE kept";
  EXPECT_NE(capabilities & (1ull << 12), 0u) << "CAP_NET_ADMIN lost";
  EXPECT_NE(noNewPrivileges.find('1'), std::string::npos);

  switchOn();
  EXPECT_NE(clientRuleset(), before_);
  EXPECT_NE(clientResolver().find("nameserver 198.18.0.1"), std::string::npos) << clientResolver();
  switchOff();
  EXPECT_EQ(clientRuleset(), before_);
  EXPECT_EQ(clientResolver(), kUserResolver);
}

class KillSwitchAppLeakTest : public KillSwitchLeakTest {
 protected:
  void SetUp() override {
    KillSwitchLeakTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startTunnel());
    ASSERT_NO_FATAL_FAILURE(startHive());
    app_ = std::make_shared<vessora::testing::FakeHiveClient>();
    forwardTo();
    ASSERT_NO_FATAL_FAILURE(connectApp());
    tunnel_->service = TunnelService{"tun0", kWorld, false};
    tunnel_->report(VPNConnectionState::connected(), tunnel_->service);
    presenter_ = makePresenter();
    app_->setState(XPCClientState::connected);
    settle();
    storedSetting_ = true;
    setting_.emit(true);
    settle();
    ASSERT_TRUE(presenter_->killSwitchEnabled());
    // On a loaded machine a pause between two helper calls can pass for a
    // settled switch: the filter is waited for, not assumed.
    bool closed = false;
    for (int round = 0; round < 30 && !closed; ++round) {
      closed = probe(true).leaked == 0;
      if (!closed) pump(std::chrono::seconds(1));
    }
    ASSERT_TRUE(closed) << "on before the measuring starts";
  }

  void TearDown() override {
    stopSending();
    presenter_.reset();
    KillSwitchLeakTest::TearDown();
  }

  std::shared_ptr<KillSwitchPresenter> makePresenter() {
    KillSwitchPresenter::Environment environment;
    environment.killSwitchSetting = &setting_;
    environment.storedKillSwitch = [this] { return storedSetting_; };
    environment.tunnel = tunnel_;
    // A literal address: the look-up never sends a query anywhere.
    environment.apiHost = [] { return std::string(kWorld); };
    return KillSwitchPresenter::make(KillSwitchClient::make(app_), environment);
  }

  // The application's hive client, as the kill switch sees it: every call
  // goes to the real client of the hive that runs now.
  void forwardTo() {
    app_->onFirewallState = [this] { return counted(real_->firewallState()); };
    app_->onFirewallEnable = [this](bool on) { return counted(real_->firewallEnable(on)); };
    app_->onFirewallActivate = [this](const std::string& url, bool validate) {
      return counted(real_->firewallActivate(url, validate));
    };
    app_->onFirewallDeactivate = [this] { return counted(real_->firewallDeactivate()); };
    app_->onFlushDNS = [this] { return counted(real_->flushDNS()); };
    app_->onResolveDNS = [this](const std::string& name) { return counted(real_->resolveDNS(name)); };
    app_->onCurrentDNS = [this](const std::vector<std::string>& hardware) {
      return counted(real_->currentDNS(hardware));
    };
    app_->onChangeDNS = [this](const std::vector<std::string>& servers, const std::string& hardware) {
      return counted(real_->changeDNS(servers, hardware));
    };
  }

  template <typename T>
  FuturePtr<T> counted(FuturePtr<T> reply) {
    ++outstanding_;
    ++started_;
    reply->observe([this](const Result<T>&) { --outstanding_; });
    return reply;
  }

  void connectApp() {
    Mailbox<std::pair<std::string, std::string>> versions;
    proxy_->versionWithCompletion([&](std::string s, std::string b) { versions.put({s, b}); });
    const auto own = versions.take();
    ASSERT_TRUE(own);
    real_ = VessoraHiveClient::make({.socketRoot = helpers_->socketRoot(), .shortVersion = own->first,
                                     .bundleVersion = own->second, .callTimeout = dispatch::seconds(30)});
    Mailbox<bool> checked;
    real_->checkVersion()->observe([&](const Result<Void>& result) { checked.put(result.isSuccess()); });
    ASSERT_EQ(checked.take(), true);
    ASSERT_EQ(real_->state(), XPCClientState::connected);
  }

  // Runs the main queue until no hive call is under way and nothing is left
  // to run: whatever the kill switch decided has been committed.
  // A reply counts as done a moment before the presenter's next step reaches
  // the main queue, so quiet means no call out and none started for a while.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      dispatch::MainRunLoop::runUntil([this] { return outstanding_ == 0; }, std::chrono::seconds(30));
      dispatch::MainRunLoop::runUntilIdle();
      const int started = started_;
      dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(25));
      if (outstanding_ == 0 && started_ == started) return;
    }
    ADD_FAILURE() << "the kill switch never settled";
  }
  void pump(std::chrono::milliseconds time) {
    dispatch::MainRunLoop::runUntil([] { return false; }, time);
    settle();
  }

  // Sends a packet out of the tunnel, to a resolver of the user's and to the
  // internet, every ten milliseconds until stopped.
  void startSending() {
    world_->run({"nft", "reset", "counters"});
    sending_ = true;
    sender_ = std::thread([this] {
      EXPECT_TRUE(client_->inside([this] {
        while (sending_) {
          sendUDP(AF_INET, kInternet, 443, 1);
          sendUDP(AF_INET, kElsewhere, 53, 1);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }));
    });
  }
  void stopSending() {
    if (!sender_.joinable()) return;
    sending_ = false;
    sender_.join();
  }
  // What reached the world since the sending started.
  Arrivals sentSoFar() const { return arrivals(); }

  void dropTunnel(bool reportReconnect) {
    server_.reset();
    const auto reconnecting = VPNConnectionState::reconnect(VPNConnectionState::connecting());
    if (reportReconnect) tunnel_->report(reconnecting, tunnel_->service);
    pump(std::chrono::milliseconds(300));
    server_ = startServer();
    if (reportReconnect) {
      tunnel_->report(reconnecting, tunnel_->service);
      tunnel_->report(VPNConnectionState::connecting(), tunnel_->service);
      tunnel_->report(VPNConnectionState::connected(), tunnel_->service);
    }
  }

  std::shared_ptr<vessora::testing::FakeHiveClient> app_;
  std::shared_ptr<VessoraHiveClient> real_;
  std::shared_ptr<vessora::testing::FakeTunnel> tunnel_ = std::make_shared<vessora::testing::FakeTunnel>();
  Emitter<bool> setting_;
  bool storedSetting_ = false;
  std::shared_ptr<KillSwitchPresenter> presenter_;
  std::atomic<int> outstanding_ = 0;
  std::atomic<int> started_ = 0;
  std::atomic<bool> sending_ = false;
  std::thread sender_;
  vessora::testing::ScopedEnvironment caches_{"XDG_CACHE_HOME", (folder_ / "cache").string()};
};

TEST_F(KillSwitchAppLeakTest, FlipsWhileTheTunnelDropsAndReturnsLeakNothing) {
  startSending();
  for (int round = 0; round < 50; ++round) {
    // Off and straight on again, as fast as a person can flip it, at a
    // different step of the kill switch's work with the hive each time.
    setting_.emit(false);
    setting_.emit(true);
    dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(30 + round % 4 * 60));
    if (round % 10 == 9) dropTunnel(round % 20 == 19);
  }
  pump(std::chrono::milliseconds(3500));  // a connected chain after the reconnect states
  stopSending();
  const Arrivals flipping = sentSoFar();
  EXPECT_EQ(flipping.leaked, 0);
  EXPECT_EQ(flipping.dnsLeaks, 0);
  EXPECT_TRUE(presenter_->killSwitchEnabled());
  std::cout << "leaked packets in 50 flips with 5 tunnel drops: " << flipping.leaked << " (DNS "
            << flipping.dnsLeaks << ")\n";
}

TEST_F(KillSwitchAppLeakTest, AHelperReconnectAndAnApplicationRestartKeepItOn) {
  startSending();
  // The hive goes and its supervisor brings a new one.
  ASSERT_NO_FATAL_FAILURE(killHive());
  app_->setState(XPCClientState::interrupted);
  settle();
  ASSERT_NO_FATAL_FAILURE(startHive());
  ASSERT_NO_FATAL_FAILURE(connectApp());
  app_->setState(XPCClientState::connected);
  settle();
  const Arrivals reconnected = sentSoFar();

  // The application ends without switching off and starts again.
  presenter_.reset();
  app_->setState(XPCClientState::invalid);
  presenter_ = makePresenter();
  app_->setState(XPCClientState::connected);
  settle();
  stopSending();
  const Arrivals restarted = sentSoFar();

  EXPECT_EQ(reconnected.leaked, 0);
  EXPECT_EQ(reconnected.dnsLeaks, 0);
  EXPECT_EQ(restarted.leaked, 0);
  EXPECT_EQ(restarted.dnsLeaks, 0);
  EXPECT_TRUE(presenter_->killSwitchEnabled());
  EXPECT_EQ(probe(true).leaked, 0);
}

// A connect and a server change as the engine reports them; the step a
// fault hits is each one in turn. The new server of the change is a second
// address the rules let through on its own port.
class KillSwitchFaultLeakTest : public KillSwitchAppLeakTest {
 protected:
  struct Step {
    const char* name;
    VPNConnectionState state;
    TunnelService service;
  };

  static std::vector<Step> connectSteps() {
    const TunnelService chosen{std::nullopt, kWorld, false, {{"udp", 1194}}};
    const TunnelService up{"tun0", kWorld, false, {{"udp", 1194}}};
    return {{"disconnected", VPNConnectionState::disconnected(), chosen},
            {"prepare", VPNConnectionState::prepare(), chosen},
            {"connecting", VPNConnectionState::connecting(), up},
            {"connected", VPNConnectionState::connected(), up}};
  }
  static std::vector<Step> serverChangeSteps() {
    const TunnelService old{"tun0", kWorld, false, {{"udp", 1194}}};
    const TunnelService chosen{std::nullopt, kOtherServer, false, {{"udp", 1195}}};
    return {{"disconnecting", VPNConnectionState::disconnecting(false), old},
            {"disconnected", VPNConnectionState::disconnected(), old},
            {"prepare", VPNConnectionState::prepare(), chosen},
            {"connecting", VPNConnectionState::connecting(), TunnelService{"tun0", kOtherServer, false, {{"udp", 1195}}}}};
  }

  // Reports the steps up to and with `last`, as the engine does, and lets
  // the kill switch commit what each asks for.
  void reportUpTo(const std::vector<Step>& steps, std::size_t last) {
    for (std::size_t i = 0; i <= last; ++i) {
      tunnel_->service = steps[i].service;
      tunnel_->report(steps[i].state, steps[i].service);
      settle();
    }
  }

  // The application's view of the hive follows the real client's, which
  // finds a new hive by itself.
  void followRealClient() {
    real_->subscribeToState([alive = alive_, app = app_](const XPCClientState& state) {
      if (alive.expired()) return false;
      dispatch::Queue::main().async([alive, app, state] {
        if (!alive.expired()) app->setState(state);
      });
      return true;
    });
  }
  bool awaitHiveBack() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app_->state() != XPCClientState::connected) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    settle();
    return true;
  }

  static constexpr const char* kOtherServer = "198.18.1.7";
  std::shared_ptr<int> guard_ = std::make_shared<int>();
  std::weak_ptr<int> alive_ = guard_;
};

// The hive dies at each step of a connect: its supervisor brings a new one,
// which the application finds by itself, and while the switch is on
// nothing of the sender's leaves outside the tunnel, before or after.
TEST_F(KillSwitchFaultLeakTest, AHiveKilledAtAnyStepOfAConnectIsFoundAgainAndNothingLeaks) {
  followRealClient();
  const auto steps = connectSteps();
  for (std::size_t step = 0; step < steps.size(); ++step) {
    startSending();
    reportUpTo(steps, step);
    killHive();
    pump(std::chrono::milliseconds(500));
    ASSERT_NE(app_->state(), XPCClientState::connected) << "the loss of the hive went unnoticed";
    const Arrivals orphaned = sentSoFar();
    startHive();
    ASSERT_TRUE(awaitHiveBack()) << "the application never found the new hive after " << steps[step].name;
    pump(std::chrono::milliseconds(3500));  // a connected chain after its delay
    stopSending();
    const Arrivals back = sentSoFar();
    EXPECT_EQ(orphaned.leaked, 0) << "hive killed at " << steps[step].name;
    EXPECT_EQ(back.leaked, 0) << "hive killed at " << steps[step].name;
    EXPECT_EQ(back.dnsLeaks, 0) << "hive killed at " << steps[step].name;
    EXPECT_EQ(probe(false).leaked, 0) << "the filter is not back after a kill at " << steps[step].name;
  }
  EXPECT_TRUE(presenter_->killSwitchEnabled());
}

// The application dies at each step of a connect and of a server change,
// with no chance to switch anything off: the filter holds what that step
// needed, and the next start comes up with the switch as stored.
TEST_F(KillSwitchFaultLeakTest, AnApplicationKilledAtAnyStepOfAConnectOrAServerChangeLeavesItClosed) {
  for (const auto& [name, steps] : {std::pair{"connect", connectSteps()}, {"server change", serverChangeSteps()}}) {
    for (std::size_t step = 0; step < steps.size(); ++step) {
      const std::string at = std::string(name) + " at " + steps[step].name;
      if (std::string(name) == "server change") reportUpTo(connectSteps(), connectSteps().size() - 1);
      startSending();
      reportUpTo(steps, step);
      presenter_.reset();
      app_->setState(XPCClientState::invalid);
      pump(std::chrono::milliseconds(300));
      const Arrivals orphaned = sentSoFar();
      EXPECT_EQ(orphaned.leaked, 0) << at;
      EXPECT_EQ(orphaned.dnsLeaks, 0) << at;

      tunnel_->report(VPNConnectionState::disconnected(), std::nullopt);
      presenter_ = makePresenter();
      app_->setState(XPCClientState::connected);
      settle();
      stopSending();
      EXPECT_TRUE(presenter_->killSwitchEnabled()) << at;
      EXPECT_EQ(sentSoFar().leaked, 0) << at;
      EXPECT_EQ(probe(false).leaked, 0) << "the next start left it open after " << at;
    }
  }
}

}  // namespace
}  // namespace vessora
