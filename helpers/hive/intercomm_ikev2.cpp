#include "helpers/hive/intercomm_ikev2.h"

#include <arpa/inet.h>

#include <algorithm>

#include "helpers/hive/certificate_bundle.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/ikev2_tunnel.h"
#include "helpers/hive/input_checks.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/file_contents.h"

namespace vessora {
namespace {

// Codes of this daemon beyond the shared table: a value of the request is
// not one the hive hands to its IKE daemon, the IKE daemon cannot be run,
// and there is no tunnel to stop.
constexpr std::int64_t kIKEv2Refused = 3001;
constexpr std::int64_t kIKEv2CannotStart = 3002;
constexpr std::int64_t kIKEv2NotConnected = 3003;

constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxAuthority = 256 * 1024;
constexpr std::size_t kMaxTrustStore = 4 * 1024 * 1024;

bool isAddress(const std::string& text) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, text.c_str(), address) == 1 || ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The server and identifier become names the daemon resolves and compares
// against the certificate; the account name is sent as the EAP identity.
bool isAcceptable(const std::string& server, const std::string& identifier, const std::string& username,
                  const std::string& password) {
  if (!(intercomm::isHostName(server) || isAddress(server))) return false;
  if (!identifier.empty() && !(intercomm::isHostName(identifier) || isAddress(identifier))) return false;
  if (username.empty() || username.size() > kMaxName || hasControlCharacter(username)) return false;
  return !password.empty() && password.size() <= kMaxPassword && password.find('\0') == std::string::npos;
}

}  // namespace

IntercommIKEv2::IntercommIKEv2(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment)
    : client_(std::move(client)), environment_(std::move(environment)) {}

IntercommIKEv2::~IntercommIKEv2() {
  if (tunnel_) tunnel_->stop();
}

void IntercommIKEv2::ikev2StartWithServer(std::string server, std::string identifier, std::string username,
                                          std::string password, std::string authority, IKEv2Completion completion) {
  const auto refuse = [&](const std::string& why) {
    if (environment_.log) environment_.log("ikev2 start refused: " + why);
    completion(intercomm::hiveError(kIKEv2Refused));
  };
  if (!environment_.ikeDaemon) return completion(intercomm::hiveError(kIKEv2CannotStart));
  if (!isAcceptable(server, identifier, username, password)) return refuse("a value is not acceptable");
  // The application's authority, else the system's trust store, which only
  // root can change.
  Result<std::vector<std::string>> authorities = std::vector<std::string>();
  if (!authority.empty()) {
    authorities = hive::certificatesOfPEM(authority, kMaxAuthority);
  } else {
    const auto store = fileContents(environment_.trustStore);
    if (!store) return refuse("the trust store cannot be read");
    authorities = hive::certificatesOfPEM(*store, kMaxTrustStore);
  }
  if (!authorities) return refuse(authorities.error().description());
  if (authorities->empty()) return refuse("no certificate authority");

  if (tunnel_) std::exchange(tunnel_, nullptr)->stop();
  hive::IKEv2Profile profile{std::move(server), std::move(identifier), std::move(username), std::move(password),
                             std::move(*authorities)};
  auto tunnel = hive::IKEv2Tunnel::prepare(environment_.ikeDaemon, profile, environment_.log);
  if (!tunnel) {
    if (environment_.log) environment_.log("ikev2 start failed: " + tunnel.error().description());
    return completion(intercomm::hiveError(kIKEv2CannotStart));
  }
  tunnel_ = std::move(tunnel).value();
  // The answer goes first, so the application hears of the start before its
  // progress.
  completion(std::nullopt);
  tunnel_->run([client = client_](IKEv2Status status, IKEv2DownReason reason) {
    if (auto console = client.lock()) console->ikev2Status(status, reason);
  });
}

void IntercommIKEv2::ikev2StopWithCompletion(IKEv2Completion completion) {
  if (!tunnel_) return completion(intercomm::hiveError(kIKEv2NotConnected));
  // Answered before the tunnel is taken down, which may wait seconds for the
  // server: an application that quits does not stay for it, and this
  // connection's next request still comes only after it.
  auto tunnel = std::exchange(tunnel_, nullptr);
  completion(std::nullopt);
  tunnel->stop();
}

}  // namespace vessora
