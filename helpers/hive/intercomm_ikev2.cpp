#include "helpers/hive/intercomm_ikev2.h"

#include <arpa/inet.h>

#include <algorithm>

#include "helpers/hive/certificate_bundle.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/ike_daemon.h"
#include "helpers/hive/ike_daemons.h"
#include "helpers/hive/ikev2_tunnel.h"
#include "helpers/hive/input_checks.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/file_contents.h"

namespace vessora {
namespace {

// Codes of this daemon beyond the shared table: a value of the request is
// not one the hive hands to its IKE daemon, the IKE daemon cannot be run,
// there is no tunnel to stop, and another application's IKE daemon runs.
constexpr std::int64_t kIKEv2Refused = 3001;
constexpr std::int64_t kIKEv2CannotStart = 3002;
constexpr std::int64_t kIKEv2NotConnected = 3003;
constexpr std::int64_t kIKEv2Busy = 3004;

constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxAuthority = 256 * 1024;
constexpr std::size_t kMaxTrustStore = 4 * 1024 * 1024;
// The application starts a tunnel a moment after readying it; one not
// started by then was given up.
constexpr auto kPreparedLife = std::chrono::seconds(10);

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
    : client_(std::move(client)), environment_(std::move(environment)) {
  if (environment_.ikeDaemons) daemon_ = environment_.ikeDaemons->make();
}

IntercommIKEv2::~IntercommIKEv2() {
  takePrepared(nullptr);
  if (tunnel_) tunnel_->stop();
}

std::optional<hive::IKEv2Profile> IntercommIKEv2::profileOf(std::string server, std::string identifier,
                                                            std::string username, std::string password,
                                                            std::string authority) const {
  const auto refuse = [&](const std::string& why) -> std::optional<hive::IKEv2Profile> {
    if (environment_.log) environment_.log("ikev2 request refused: " + why);
    return std::nullopt;
  };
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
  return hive::IKEv2Profile{std::move(server), std::move(identifier), std::move(username), std::move(password),
                            std::move(*authorities)};
}

std::unique_ptr<hive::IKEv2Tunnel> IntercommIKEv2::takePrepared(const hive::IKEv2Profile* profile) {
  if (readying_.joinable()) readying_.join();
  // The expiry goes next: it may be stopping the readied tunnel right now.
  expiry_ = {};
  std::unique_ptr<hive::IKEv2Tunnel> prepared;
  {
    std::lock_guard lock(preparedMutex_);
    prepared = std::move(prepared_);
    const bool same = prepared && profile && *preparedProfile_ == *profile;
    preparedProfile_.reset();
    if (same) return prepared;
  }
  if (prepared) prepared->stop();
  return nullptr;
}

void IntercommIKEv2::keepPrepared(std::unique_ptr<hive::IKEv2Tunnel> tunnel, hive::IKEv2Profile profile) {
  {
    std::lock_guard lock(preparedMutex_);
    prepared_ = std::move(tunnel);
    preparedProfile_ = std::make_unique<hive::IKEv2Profile>(std::move(profile));
  }
  expiry_ = std::jthread([this](std::stop_token stop) { expire(std::move(stop)); });
}

void IntercommIKEv2::expire(std::stop_token stop) {
  std::unique_lock lock(preparedMutex_);
  if (expiryWait_.wait_for(lock, stop, kPreparedLife, [] { return false; }) || stop.stop_requested()) return;
  auto prepared = std::move(prepared_);
  preparedProfile_.reset();
  lock.unlock();
  if (!prepared) return;
  if (environment_.log) environment_.log("the readied IKEv2 tunnel was not started: its IKE daemon stops");
  prepared->stop();
}

void IntercommIKEv2::ikev2PrepareWithServer(std::string server, std::string identifier, std::string username,
                                            std::string password, std::string authority, IKEv2Completion completion) {
  if (!daemon_) return completion(intercomm::hiveError(kIKEv2CannotStart));
  auto profile = profileOf(std::move(server), std::move(identifier), std::move(username), std::move(password),
                           std::move(authority));
  if (!profile) return completion(intercomm::hiveError(kIKEv2Refused));
  // A running tunnel keeps its daemon: a start replaces it, a prepare does not.
  if (tunnel_) return completion(std::nullopt);
  if (auto same = takePrepared(&*profile)) {
    keepPrepared(std::move(same), std::move(*profile));
    return completion(std::nullopt);
  }
  // Answered at once: a readying that fails leaves the start to try again,
  // whole, and say why.
  readying_ = std::jthread([this, profile = std::move(*profile)]() mutable {
    environment_.awaitLeftovers();
    auto tunnel = hive::IKEv2Tunnel::prepare(daemon_, profile, environment_.log);
    if (!tunnel) {
      if (environment_.log) environment_.log("ikev2 prepare failed: " + tunnel.error().description());
      return;
    }
    keepPrepared(std::move(tunnel).value(), std::move(profile));
  });
  completion(std::nullopt);
}

void IntercommIKEv2::ikev2StartWithServer(std::string server, std::string identifier, std::string username,
                                          std::string password, std::string authority, IKEv2Completion completion) {
  if (!daemon_) return completion(intercomm::hiveError(kIKEv2CannotStart));
  auto profile = profileOf(std::move(server), std::move(identifier), std::move(username), std::move(password),
                           std::move(authority));
  if (!profile) return completion(intercomm::hiveError(kIKEv2Refused));

  if (tunnel_) std::exchange(tunnel_, nullptr)->stop();
  auto tunnel = takePrepared(&*profile);
  if (!tunnel) {
    environment_.awaitLeftovers();
    auto prepared = hive::IKEv2Tunnel::prepare(daemon_, *profile, environment_.log);
    if (!prepared) {
      if (environment_.log) environment_.log("ikev2 start failed: " + prepared.error().description());
      const bool busy = prepared.error().is(hive::IKEDaemonError::busy);
      return completion(intercomm::hiveError(busy ? kIKEv2Busy : kIKEv2CannotStart));
    }
    tunnel = std::move(prepared).value();
  }
  tunnel_ = std::move(tunnel);
  // The answer goes first, so the application hears of the start before its
  // progress.
  completion(std::nullopt);
  tunnel_->run([client = client_](IKEv2Status status, IKEv2DownReason reason) {
    if (auto console = client.lock()) console->ikev2Status(status, reason);
  });
}

void IntercommIKEv2::ikev2StopWithCompletion(IKEv2Completion completion) {
  if (!tunnel_) {
    completion(intercomm::hiveError(kIKEv2NotConnected));
    // A readied daemon goes as well.
    takePrepared(nullptr);
    return;
  }
  // Answered before the tunnel is taken down, which may wait seconds for the
  // server: an application that quits does not stay for it, and this
  // connection's next request still comes only after it.
  auto tunnel = std::exchange(tunnel_, nullptr);
  completion(std::nullopt);
  tunnel->stop();
}

}  // namespace vessora
