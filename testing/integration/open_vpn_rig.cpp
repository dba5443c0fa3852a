#include "testing/integration/open_vpn_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/system/command_runner.h"
#include "testing/integration/network_namespace.h"

namespace vessora::testing {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kOpenVPN = "/usr/sbin/openvpn";
constexpr const char* kOpenSSL = "/usr/bin/openssl";

bool run(const std::string& program, const std::vector<std::string>& arguments) {
  return !system::runCommand(program, arguments).failed();
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeScript(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << "#!/bin/sh\n" << text;
  ::chmod(file.c_str(), 0700);
}

}  // namespace

std::string OpenVPNRig::unavailableReason() {
  if (::geteuid() != 0) return "network namespaces and OpenVPN need root";
  for (const char* program : {kIp, kOpenVPN, kOpenSSL, "/dev/net/tun"}) {
    if (::access(program, F_OK) != 0) return std::string(program) + " is missing (scripts/setup installs it)";
  }
  return {};
}

OpenVPNRig::OpenVPNRig(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  makePKI();
  makeNetwork();
  writeScripts();
  startServers();
}

OpenVPNRig::~OpenVPNRig() { removeAll(); }

void OpenVPNRig::makePKI() {
  const auto at = [this](const char* name) { return (folder_ / name).string(); };
  std::ofstream(folder_ / "server.ext") << "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n";
  run(kOpenSSL, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Vessora Test CA",
                 "-keyout", at("ca.key"), "-out", at("ca.crt")});
  run(kOpenSSL, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", std::string("/CN=") + kServerAddress, "-keyout",
                 at("server.key"), "-out", at("server.csr")});
  run(kOpenSSL, {"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.crt"), "-CAkey", at("ca.key"),
                 "-CAcreateserial", "-days", "1", "-extfile", at("server.ext"), "-out", at("server.crt")});
}

void OpenVPNRig::makeNetwork() {
  // A run that crashed left its namespaces behind; nothing else removes them.
  NetworkNamespace::sweepAbandoned();
  server_ = std::make_unique<NetworkNamespace>("s");
  client_ = std::make_unique<NetworkNamespace>("c");
  const auto tag = std::to_string(::getpid() % 100000);
  const std::string serverEnd = "vsr" + tag + "s", clientEnd = "vsr" + tag + "c";
  run(kIp, {"link", "add", serverEnd, "netns", server_->name(), "type", "veth", "peer", "name", clientEnd, "netns",
            client_->name()});
  run(kIp, {"-n", server_->name(), "addr", "add", std::string(kServerAddress) + "/24", "dev", serverEnd});
  run(kIp, {"-n", client_->name(), "addr", "add", "10.231.77.2/24", "dev", clientEnd});
  run(kIp, {"-n", server_->name(), "link", "set", serverEnd, "up"});
  run(kIp, {"-n", client_->name(), "link", "set", clientEnd, "up"});
}

void OpenVPNRig::writeScripts() {
  clientSudo_ = folder_ / "client-sudo";
  clientKillall_ = folder_ / "client-killall";
  writeScript(clientSudo_, std::string("exec ") + kIp + " netns exec " + client_->name() + " \"$@\"\n");
  // Run through the sudo stand-in, the script is itself in the namespace.
  writeScript(clientKillall_, std::string("for pid in $(") + kIp + " netns pids " + client_->name() +
                                  "); do [ \"$pid\" = $$ ] || kill \"$pid\"; done\nexit 0\n");
  writeScript(folder_ / "check-password",
              std::string("[ \"$(sed -n 2p \"$1\")\" = \"") + kPassword + "\" ]\n");
}

void OpenVPNRig::startServers() {
  const std::vector<std::pair<std::string, std::string>> servers = {{"udp", "10.8.77.0"}, {"tcp-server", "10.8.78.0"}};
  for (const auto& [proto, subnet] : servers) {
    servers_.push_back(std::make_unique<SpawnedProgram>(
        kIp, server_->exec({kOpenVPN, "--dev", "tun", "--proto", proto, "--port", "1194", "--local", kServerAddress,
                            "--server", subnet, "255.255.255.0", "--ca", (folder_ / "ca.crt").string(), "--cert",
                            (folder_ / "server.crt").string(), "--key", (folder_ / "server.key").string(), "--dh",
                            "none", "--verify-client-cert", "none", "--auth-user-pass-verify",
                            (folder_ / "check-password").string(), "via-file", "--script-security", "2",
                            "--username-as-common-name", "--auth", "SHA256", "--tmp-dir", folder_.string(), "--verb",
                            "3"})));
  }
  ready_ = true;
  for (const auto& server : servers_) {
    ready_ = ready_ && server->awaitLine("Initialization Sequence Completed", std::chrono::seconds(10)).has_value();
  }
}

std::string OpenVPNRig::caCertificate() const { return readFile(folder_ / "ca.crt"); }

const std::string& OpenVPNRig::clientNamespace() const { return client_->name(); }

std::vector<int> OpenVPNRig::clientProcesses() const {
  std::vector<int> pids;
  std::istringstream lines(system::runCommand(kIp, {"netns", "pids", client_->name()}).output);
  for (int pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

bool OpenVPNRig::namespacesExist() const {
  const auto list = system::runCommand(kIp, {"netns", "list"}).output;
  return list.find(server_->name()) != std::string::npos || list.find(client_->name()) != std::string::npos;
}

void OpenVPNRig::removeAll() {
  for (const auto& pid : clientProcesses()) ::kill(pid, SIGKILL);
  for (auto& server : servers_) {
    server->signal(SIGTERM);
    server->awaitEnd(std::chrono::seconds(5));
  }
  servers_.clear();
  // Deleting the namespaces takes the veth pair and the tunnels with them.
  server_.reset();
  client_.reset();
}

}  // namespace vessora::testing
