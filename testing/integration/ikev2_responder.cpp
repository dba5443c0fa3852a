/*
 * Runs a strongSwan IKE daemon in the server's network namespace and loads one connection and one
 * address pool per server address into it. The constructor first writes the certificate and both
 * configuration files and gives loopback the inside address, then starts the daemon, since the
 * start reads what was written. The start waits for the control socket before it loads the
 * connections through it. A killed daemon can be started again from the same files, so certificate
 * and pools stay as they were.
 */
#include "testing/integration/ikev2_responder.h"

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/system/command_runner.h"
#include "testing/integration/network_namespace.h"

namespace vessora::testing {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kOpenSSL = "/usr/bin/openssl";
constexpr const char* kSwanctl = "/usr/sbin/swanctl";
constexpr const char* kEnv = "/usr/bin/env";

bool run(const std::string& program, const std::vector<std::string>& arguments) {
  return !system::runCommand(program, arguments).failed();
}

}  // namespace

std::string IKEv2Responder::unavailableReason() {
  if (::geteuid() != 0) return "network namespaces and an IKE daemon need root";
  // F_OK asks only whether the path exists. The TUN device is on the list because kernel-libipsec,
  // loaded by the configuration below, carries the tunnel through one.
  for (const char* program : {kDaemon, kSwanctl, kOpenSSL, "/dev/net/tun"}) {
    if (::access(program, F_OK) != 0) return std::string(program) + " is missing (scripts/setup installs it)";
  }
  return {};
}

IKEv2Responder::IKEv2Responder(const std::filesystem::path& folder, const NetworkNamespace& server, Options options)
    : folder_(folder), server_(server), options_(std::move(options)) {
  std::filesystem::create_directories(folder_ / "swanctl" / "x509");
  std::filesystem::create_directories(folder_ / "swanctl" / "private");
  makeCertificate();
  writeConfiguration();
  // The address inside the tunnel: the server's own, reached only through it.
  run(kIp, {"-n", server_.name(), "link", "set", "lo", "up"});
  run(kIp, {"-n", server_.name(), "addr", "add", std::string(kInsideAddress) + "/32", "dev", "lo"});
  ready_ = start();
}

// After kill() there is no daemon left to end. Otherwise SIGTERM lets it shut down, and the
// destructor gives it up to 30 seconds to do so.
IKEv2Responder::~IKEv2Responder() {
  if (!daemon_) return;
  daemon_->signal(SIGTERM);
  daemon_->awaitEnd(std::chrono::seconds(30));
}

void IKEv2Responder::makeCertificate() {
  const auto at = [this](const std::string& name) { return (folder_ / name).string(); };
  // A client checks the name against the one it expects and the key usage
  // for a server of IKE.
  std::ofstream(folder_ / "ike.ext") << "subjectAltName=DNS:" << options_.identifier
                                     << "\nextendedKeyUsage=serverAuth,1.3.6.1.5.5.8.2.2\nkeyUsage=digitalSignature\n";
  // -nodes leaves the key without a passphrase, as nobody is there to type one when the
  // credentials are loaded.
  run(kOpenSSL, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                 "/CN=" + options_.identifier, "-keyout", at("swanctl/private/server.key"), "-out", at("ike.csr")});
  run(kOpenSSL, {"x509", "-req", "-in", at("ike.csr"), "-CA", options_.caCertificate.string(), "-CAkey",
                 options_.caKey.string(), "-CAcreateserial", "-days", "1", "-extfile", at("ike.ext"), "-out",
                 at("swanctl/x509/server.crt")});
}

void IKEv2Responder::writeConfiguration() {
  std::ofstream(folder_ / "strongswan.conf")
      << "charon-systemd {\n"
         "  load_modular = no\n"
         "  load = random nonce openssl pem pkcs1 pkcs8 x509 constraints pubkey kdf hmac sha2 aes gcm "
         "kernel-libipsec kernel-netlink socket-default vici eap-mschapv2 eap-identity\n"
         "  plugins {\n    vici {\n      socket = unix://"
      << (folder_ / "vici").string()
      << "\n    }\n  }\n"
         "  journal {\n    default = -1\n  }\n"
         "  filelog {\n    stderr {\n      default = 1\n    }\n  }\n"
         "}\n";
  // One connection per server address, each with its own pool; without
  // addresses, one for any.
  std::vector<std::string> locals = options_.serverAddresses;
  // The one empty entry gives a single pass of both loops below: rw0 without a local_addrs line,
  // and its pool clients0.
  if (locals.empty()) locals.emplace_back();
  std::ofstream conf(folder_ / "swanctl" / "swanctl.conf");
  conf << "connections {\n";
  for (std::size_t i = 0; i < locals.size(); ++i) {
    conf << "  rw" << i << " {\n    version = 2\n    proposals = aes256-sha256-modp2048\n    pools = clients" << i << "\n";
    if (!locals[i].empty()) conf << "    local_addrs = " << locals[i] << "\n";
    conf << "    local {\n      auth = pubkey\n      certs = server.crt\n      id = " << options_.identifier
         << "\n    }\n    remote {\n      auth = eap-mschapv2\n      eap_id = %any\n    }\n"
            "    children {\n      rw {\n        local_ts = 0.0.0.0/0\n        esp_proposals = aes256-sha256\n"
            "      }\n    }\n  }\n";
  }
  conf << "}\npools {\n";
  for (std::size_t i = 0; i < locals.size(); ++i) {
    conf << "  clients" << i << " {\n    addrs = 10.231." << 80 + i << ".0/24\n  }\n";
  }
  // Any account name with the password passes, as with the rig's OpenVPN
  // servers.
  conf << "}\nsecrets {\n  eap-any {\n    secret = \"" << options_.password << "\"\n  }\n}\n";
}

bool IKEv2Responder::start() {
  const auto socket = folder_ / "vici";
  std::error_code ignored;
  // A daemon ended by SIGKILL leaves its socket file. Left there, it would end the wait below
  // before the new daemon listens.
  std::filesystem::remove(socket, ignored);
  daemon_ = std::make_unique<SpawnedProgram>(
      kIp, server_.exec({kEnv, "STRONGSWAN_CONF=" + (folder_ / "strongswan.conf").string(), kDaemon}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(socket)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << "the IKE server's daemon opened no control socket:\n" << log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto configuration = (folder_ / "swanctl" / "swanctl.conf").string();
  // swanctl runs outside the namespace: a Unix socket with a path is found through the file
  // system, which a network namespace does not divide.
  const auto loaded =
      system::runCommand(kSwanctl, {"--load-all", "--file", configuration, "--uri", "unix://" + socket.string()});
  if (loaded.failed()) {
    std::cerr << "the IKE server's connections did not load:\n" << loaded.output << loaded.error << log();
    return false;
  }
  return true;
}

// SIGKILL gives the daemon no time to tell its clients, so they have to notice the silence
// themselves. The daemon is let go even when the wait runs out, and log() is empty from then until
// a restart.
bool IKEv2Responder::kill() {
  if (!daemon_) return false;
  daemon_->signal(SIGKILL);
  const bool ended = daemon_->awaitEnd(std::chrono::seconds(30)).has_value();
  daemon_.reset();
  return ended;
}

bool IKEv2Responder::restart() {
  ready_ = start();
  return ready_;
}

std::string IKEv2Responder::log() const {
  std::string text;
  if (!daemon_) return text;
  for (const auto& line : daemon_->allLines()) text += line + "\n";
  return text;
}

}  // namespace vessora::testing
