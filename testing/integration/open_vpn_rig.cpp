/*
 * Builds a small VPN lab: a certificate authority, a namespace for the servers joined by a veth
 * pair to the client's side, helper scripts, and a UDP and a TCP OpenVPN server for each server
 * address, with optional name server and IKEv2 responder. The constructor does this in a fixed
 * order, since the servers need the certificates, addresses and password script made before them.
 * Success is gathered in ready_, which callers must check. Servers can be killed and restarted by
 * address, and destruction stops the programs before their namespaces go.
 */
#include "testing/integration/open_vpn_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include "platform/base/file_contents.h"
#include "platform/system/command_runner.h"
#include "testing/integration/ikev2_responder.h"
#include "testing/integration/name_server.h"
#include "testing/integration/network_namespace.h"

namespace vessora::testing {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kOpenVPN = "/usr/sbin/openvpn";
constexpr const char* kOpenSSL = "/usr/bin/openssl";
constexpr const char* kNft = "/usr/sbin/nft";

bool run(const std::string& program, const std::vector<std::string>& arguments) {
  return !system::runCommand(program, arguments).failed();
}

// The stream is a temporary that closes at the end of its statement, so the script is completely
// written before it is made executable.
void writeScript(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << "#!/bin/sh\n" << text;
  ::chmod(file.c_str(), 0700);
}

}  // namespace

std::string OpenVPNRig::unavailableReason() {
  if (::geteuid() != 0) return "network namespaces and OpenVPN need root";
  // Asks only for existence, because /dev/net/tun is a device and not a program to execute.
  for (const char* program : {kIp, kOpenVPN, kOpenSSL, "/dev/net/tun"}) {
    if (::access(program, F_OK) != 0) return std::string(program) + " is missing (scripts/setup installs it)";
  }
  return {};
}

OpenVPNRig::OpenVPNRig(const std::filesystem::path& folder) : OpenVPNRig(folder, Options()) {}

OpenVPNRig::OpenVPNRig(const std::filesystem::path& folder, Options options)
    : folder_(folder), options_(std::move(options)) {
  std::filesystem::create_directories(folder_);
  makePKI();
  makeNetwork();
  writeScripts();
  startServers();
  if (!options_.ikev2Identifier.empty()) {
    ikev2_ = std::make_unique<IKEv2Responder>(
        folder_ / "ikev2", *server_,
        IKEv2Responder::Options{options_.ikev2Identifier, options_.password, folder_ / "ca.crt",
                                folder_ / "ca.key", options_.serverAddresses});
    // Joined with the earlier value, so a responder that is ready can't hide an OpenVPN server
    // that isn't.
    ready_ = ikev2_->ready() && ready_;
  }
}

OpenVPNRig::~OpenVPNRig() { removeAll(); }

// Makes a self-signed CA, then for each server address a key, a request and a certificate signed
// by that CA. Files are named after the address, as in server-<address>.crt, and startServersOf()
// finds them by that name. The CA's files also go to the IKEv2 responder.
void OpenVPNRig::makePKI() {
  const auto at = [this](const std::string& name) { return (folder_ / name).string(); };
  std::ofstream(folder_ / "server.ext") << "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n";
  // A new elliptic-curve key with its request: each RSA key took a quarter
  // of a second of processor time to make, a P-256 one a sixth of that.
  const auto request = [&](std::vector<std::string> rest) {
    std::vector<std::string> arguments{"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    run(kOpenSSL, arguments);
  };
  request({"-x509", "-days", "1", "-subj", "/CN=Vessora Test CA", "-keyout", at("ca.key"), "-out", at("ca.crt")});
  for (const auto& address : options_.serverAddresses) {
    const auto name = "server-" + address;
    const auto named = options_.serverNames.find(address);
    // The common name is the host name that serverNames gives this address, or the address itself
    // when it has none.
    const auto commonName = named == options_.serverNames.end() ? address : named->second;
    request({"-subj", "/CN=" + commonName, "-keyout", at(name + ".key"), "-out", at(name + ".csr")});
    run(kOpenSSL, {"x509", "-req", "-in", at(name + ".csr"), "-CA", at("ca.crt"), "-CAkey", at("ca.key"),
                   "-CAcreateserial", "-days", "1", "-extfile", at("server.ext"), "-out", at(name + ".crt")});
  }
}

void OpenVPNRig::makeNetwork() {
  // A run that crashed left its namespaces behind; nothing else removes them.
  NetworkNamespace::sweepAbandoned();
  server_ = std::make_unique<NetworkNamespace>("s");
  // Interface names may have at most 15 characters, so the process id is cut to five digits:
  // 4194303 becomes 94303 and gives "vsr94303s", nine characters. Only the two ends of the pair
  // use this tag; namespace names carry the full id.
  const auto tag = std::to_string(::getpid() % 100000);
  const std::string serverEnd = "vsr" + tag + "s";
  clientEnd_ = "vsr" + tag + "c";
  // With clientHere the client's end stays in the namespace the test runs in, and client_ stays
  // null. The other methods take a null client_ to mean this.
  if (options_.clientHere) {
    run(kIp, {"link", "add", serverEnd, "netns", server_->name(), "type", "veth", "peer", "name", clientEnd_});
    run(kIp, {"addr", "add", "10.231.77.2/24", "dev", clientEnd_});
    run(kIp, {"link", "set", clientEnd_, "up"});
  } else {
    client_ = std::make_unique<NetworkNamespace>("c");
    run(kIp, {"link", "add", serverEnd, "netns", server_->name(), "type", "veth", "peer", "name", clientEnd_, "netns",
              client_->name()});
    run(kIp, {"-n", client_->name(), "addr", "add", "10.231.77.2/24", "dev", clientEnd_});
    run(kIp, {"-n", client_->name(), "link", "set", clientEnd_, "up"});
  }
  for (const auto& address : options_.serverAddresses) {
    run(kIp, {"-n", server_->name(), "addr", "add", address + "/24", "dev", serverEnd});
  }
  run(kIp, {"-n", server_->name(), "link", "set", serverEnd, "up"});
  makeHosts(serverEnd);
}

// Lets the servers be reached on further ports by redirecting these to the one each really listens
// on. With forwardedPorts 53 and 1194, udpPort 1194 and tcpPort 443, UDP 53 goes to 1194, and TCP
// 53 and 1194 go to 443. Returns true without calling nft when there is nothing to redirect.
bool OpenVPNRig::forwardPorts() {
  std::ostringstream rules;
  rules << "table inet vessora_rig_ports {\n  chain forwarded {\n    type nat hook prerouting priority dstnat;\n";
  bool any = false;
  for (const auto& address : options_.serverAddresses) {
    for (const auto& [proto, own] : {std::pair{"udp", options_.udpPort}, std::pair{"tcp", options_.tcpPort}}) {
      std::string ports;
      for (const int port : options_.forwardedPorts) {
        // A server's own port needs no redirection. If that leaves no port, the rule is skipped,
        // since nft takes no empty set.
        if (port != own) ports += (ports.empty() ? "" : ", ") + std::to_string(port);
      }
      if (ports.empty()) continue;
      rules << "    ip daddr " << address << " " << proto << " dport { " << ports << " } dnat ip to " << address << ":"
            << own << "\n";
      any = true;
    }
  }
  if (!any) return true;
  rules << "  }\n}\n";
  const auto file = folder_ / "forwarded-ports.nft";
  std::ofstream(file) << rules.str();
  return run(kIp, {"netns", "exec", server_->name(), kNft, "-f", file.string()});
}

void OpenVPNRig::makeHosts(const std::string& serverEnd) {
  const auto& at = options_.serverAddresses;
  if (options_.defaultRoute) {
    // A router address that is also a server's was already added by makeNetwork().
    if (std::find(at.begin(), at.end(), kRouterAddress) == at.end()) {
      run(kIp, {"-n", server_->name(), "addr", "add", std::string(kRouterAddress) + "/24", "dev", serverEnd});
    }
    // The gateway must be reachable when the route is added, which is why the client's end got its
    // address and was brought up before this. Without a client namespace the route goes into the
    // test's own.
    std::vector<std::string> route = {"route", "add", "default", "via", kRouterAddress, "dev", clientEnd_};
    if (client_) route.insert(route.begin(), {"-n", client_->name()});
    run(kIp, route);
    // The servers' side routes nothing onwards, and all its servers share
    // it: what it holds for tunnels alone must not answer over the cable,
    // and an OpenVPN server's end of its tunnels answers only through them,
    // or a ping through a tunnel that is down, or through another server's,
    // would still be answered.
    std::string tunnelOnly = IKEv2Responder::kInsideAddress;
    for (const auto& address : options_.tunnelNameServers) tunnelOnly += ", " + address;
    const auto rules = folder_ / "servers-side.nft";
    std::ofstream(rules) << "table inet vessora_rig {\n  chain input {\n    type filter hook input priority 0;\n"
                         << "    iifname \"" << serverEnd << "\" ip daddr { " << tunnelOnly << " } drop\n"
                         << "    ip daddr 10.8.0.0/16 fib daddr . iif type != local drop\n  }\n}\n";
    run(kIp, {"netns", "exec", server_->name(), kNft, "-f", rules.string()});
  }
  std::vector<NameServer::Record> records;
  // serverNames maps address to name while hosts maps name to address, so the pair is turned round
  // here.
  for (const auto& [address, name] : options_.serverNames) records.emplace_back(name, address);
  for (const auto& [name, address] : options_.hosts) {
    records.emplace_back(name, address);
    run(kIp, {"-n", server_->name(), "addr", "add", address + "/32", "dev", serverEnd});
  }
  for (const auto& address : options_.nameServers) {
    run(kIp, {"-n", server_->name(), "addr", "add", address + "/32", "dev", serverEnd});
  }
  for (const auto& address : options_.tunnelNameServers) {
    // Being on lo doesn't hide these from the cable, as Linux accepts a packet for any of its
    // addresses on any interface. The drop rule above does that, and it is written only with
    // defaultRoute.
    run(kIp, {"-n", server_->name(), "addr", "add", address + "/32", "dev", "lo"});
  }
  auto listening = options_.nameServers;
  listening.insert(listening.end(), options_.tunnelNameServers.begin(), options_.tunnelNameServers.end());
  // Started after all the addresses are added, because dnsmasq binds to each of them. Without any,
  // names_ stays null, which startServers() counts as ready.
  if (!listening.empty()) names_ = std::make_unique<NameServer>(*server_, listening, records);
}

void OpenVPNRig::writeScripts() {
  // OpenVPN passes the path of a file with the user name on its first line and the password on its
  // second. The test's exit status is the verdict: zero lets the client in, whatever the user
  // name.
  writeScript(folder_ / "check-password",
              std::string("[ \"$(sed -n 2p \"$1\")\" = \"") + options_.password + "\" ]\n");
  if (!client_) return;
  clientSudo_ = folder_ / "client-sudo";
  clientKillall_ = folder_ / "client-killall";
  // exec replaces the shell, and ip in turn replaces itself with the program, so a signal sent to
  // the script's process reaches the program.
  writeScript(clientSudo_, std::string("exec ") + kIp + " netns exec " + client_->name() + " \"$@\"\n");
  // Run through the sudo stand-in, the script is itself in the namespace.
  writeScript(clientKillall_, std::string("for pid in $(") + kIp + " netns pids " + client_->name() +
                                  "); do [ \"$pid\" = $$ ] || kill \"$pid\"; done\nexit 0\n");
  clientIKEDaemon_ = folder_ / "client-ike-daemon";
  writeScript(clientIKEDaemon_, std::string("exec ") + kIp + " netns exec " + client_->name() + " " +
                                    IKEv2Responder::kDaemon + " \"$@\"\n");
}

void OpenVPNRig::startServers() {
  ready_ = (!names_ || names_->ready()) && forwardPorts();
  // The call stands before the && so that every address gets its servers, even after an earlier
  // one failed.
  for (const auto& address : options_.serverAddresses) ready_ = startServersOf(address) && ready_;
}

bool OpenVPNRig::startServersOf(const std::string& address) {
  const auto index = static_cast<int>(
      std::find(options_.serverAddresses.begin(), options_.serverAddresses.end(), address) -
      options_.serverAddresses.begin());
  // Each server hands out addresses of a subnet of its own.
  const std::vector<std::tuple<std::string, int, std::string>> servers = {
      {"udp", options_.udpPort, "10.8." + std::to_string(77 + 2 * index) + ".0"},
      {"tcp-server", options_.tcpPort, "10.8." + std::to_string(78 + 2 * index) + ".0"}};
  auto& running = servers_[address];
  running.clear();
  const auto name = "server-" + address;
  for (const auto& [proto, port, subnet] : servers) {
    std::vector<std::string> command = {
        kOpenVPN, "--dev", "tun", "--proto", proto, "--port", std::to_string(port), "--local", address, "--server",
        subnet, "255.255.255.0", "--ca", (folder_ / "ca.crt").string(), "--cert", (folder_ / (name + ".crt")).string(),
        "--key", (folder_ / (name + ".key")).string(), "--dh", "none", "--verify-client-cert", "none",
        "--auth-user-pass-verify", (folder_ / "check-password").string(), "via-file", "--script-security", "2",
        "--username-as-common-name", "--auth", "SHA256", "--tmp-dir", folder_.string(), "--verb", "3"};
    // The option and its value are one argument with a space, as no shell splits the line. With
    // def1 the client adds two half-range routes that win over its default route without replacing
    // it.
    if (options_.defaultRoute) command.insert(command.end(), {"--push", "redirect-gateway def1"});
    if (options_.keepaliveSeconds > 0) {
      // A value of 2 gives "--keepalive 2 10": a ping every two seconds, and a client restarts
      // after ten seconds of silence.
      command.insert(command.end(), {"--keepalive", std::to_string(options_.keepaliveSeconds),
                                     std::to_string(5 * options_.keepaliveSeconds)});
    }
    running.push_back(std::make_unique<SpawnedProgram>(kIp, server_->exec(command)));
  }
  bool up = true;
  // Waiting begins once both are started, so they come up side by side. A failure doesn't end the
  // loop, so each failing server gets its log printed.
  for (const auto& server : running) {
    if (server->awaitLine("Initialization Sequence Completed", std::chrono::seconds(10))) continue;
    up = false;
    // What the server said is all that tells why it did not come up.
    std::cerr << "an OpenVPN server of " << address << " did not come up:\n";
    for (const auto& line : server->allLines()) std::cerr << "  " << line << "\n";
  }
  return up;
}

// SIGKILL leaves the servers no chance to tell their clients goodbye, so to a client they simply
// fall silent. Returns false when none run for the address, which includes a second call in a row,
// since the list is emptied.
bool OpenVPNRig::killServers(const std::string& address) {
  auto found = servers_.find(address);
  if (found == servers_.end() || found->second.empty()) return false;
  bool ended = true;
  for (auto& server : found->second) {
    server->signal(SIGKILL);
    ended = server->awaitEnd(std::chrono::seconds(30)).has_value() && ended;
  }
  found->second.clear();
  return ended;
}

bool OpenVPNRig::restartServers(const std::string& address) { return startServersOf(address); }

std::string OpenVPNRig::caCertificate() const { return fileContents(folder_ / "ca.crt").value_or(""); }

// Needs a client namespace, so it must not be called on a rig made with clientHere.
const std::string& OpenVPNRig::clientNamespace() const { return client_->name(); }

std::vector<int> OpenVPNRig::clientProcesses() const {
  std::vector<int> pids;
  // Without a namespace of its own the client's processes can't be told from the rest of the
  // machine's. The empty list also keeps removeAll() from killing any of them.
  if (!client_) return pids;
  std::istringstream lines(system::runCommand(kIp, {"netns", "pids", client_->name()}).output);
  for (int pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

bool OpenVPNRig::namespacesExist() const {
  const auto list = system::runCommand(kIp, {"netns", "list"}).output;
  return list.find(server_->name()) != std::string::npos ||
         (client_ && list.find(client_->name()) != std::string::npos);
}

// Everything that runs in a namespace is ended before the namespace is deleted, because a living
// process would keep it, and its interfaces, in being after its name is gone.
void OpenVPNRig::removeAll() {
  for (const auto& pid : clientProcesses()) ::kill(pid, SIGKILL);
  for (auto& [address, servers] : servers_) {
    for (auto& server : servers) {
      server->signal(SIGTERM);
      server->awaitEnd(std::chrono::seconds(30));
    }
  }
  servers_.clear();
  // Both run inside the servers' namespace and were made from *server_, so they go before it.
  ikev2_.reset();
  names_.reset();
  // Deleting the namespaces takes the veth pair and the tunnels with them.
  server_.reset();
  client_.reset();
}

}  // namespace vessora::testing
