#include "vpn/engine/open_vpn_service.h"

#include "foundation/logging/comet.h"
#include "foundation/support/scratch_files.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/diagnostics.h"
#include "platform/base/uuid.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/engine/open_vpn_console.h"
#include "vpn/engine/vpn_state_log.h"

namespace vessora {
namespace {

// What a refused or failed start means for the user.
VPNError startError(const Error& error) {
  if (const auto* client = error.as<XPCCommonClientError>()) {
    if (client->kind == XPCCommonClientError::Kind::proxy && client->underlying) {
      if (const auto* hive = client->underlying->as<ipc::RemoteError>();
          hive != nullptr && hive->domain == intercomm::kHiveErrorDomain) {
        if (hive->code == intercomm::kHiveCommunicationError || hive->code == intercomm::kHiveNoClient) {
          return VPNError::of(VPNError::Kind::communication);
        }
        if (hive->code == intercomm::kHiveOpenVPNAlreadyConnected) {
          return VPNError::of(VPNError::Kind::alreadyConnected);
        }
        return VPNError::of(VPNError::Kind::undefined);
      }
    }
  }
  return VPNError::extended(error);
}

}  // namespace

std::shared_ptr<OpenVPNService> OpenVPNService::make(std::shared_ptr<XPCOpenVPNClient> client,
                                                     std::shared_ptr<VPNComet> logger,
                                                     std::function<void()> installHelper, OpenVPNConfigHelper files) {
  auto service = std::make_shared<OpenVPNService>(Private{}, std::move(client), std::move(logger),
                                                  std::move(installHelper), std::move(files));
  service->subscribeToClient();
  return service;
}

OpenVPNService::OpenVPNService(Private, std::shared_ptr<XPCOpenVPNClient> client, std::shared_ptr<VPNComet> logger,
                               std::function<void()> installHelper, OpenVPNConfigHelper files)
    : client_(std::move(client)), logger_(std::move(logger)), installHelper_(std::move(installHelper)),
      configHelper_(std::move(files)), id_(UUID().string()) {}

void OpenVPNService::subscribeToClient() {
  if (!client_) return;
  client_->setConsoleClient(weak_from_this());
  client_->subscribeToState([weak = weak_from_this()](const XPCClientState& state) {
    if (weak.expired()) return false;
    if (state == XPCClientState::connected) {
      dispatch::Queue::main().async([weak] {
        auto self = weak.lock();
        if (self && self->connectRequired_ && self->configuration_) self->connect(*self->configuration_);
      });
    } else if (state == XPCClientState::requireUpdate) {
      dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->installFailed();
      });
    } else if (state == XPCClientState::interrupted || state == XPCClientState::invalid) {
      dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->hiveLost();
      });
    }
    return true;
  });
}

bool OpenVPNService::connect(const VPNConfiguration& configuration) {
  VESSORA_ASSERT_MAIN_QUEUE();
  configuration_ = configuration;
  const auto* ovpn = configuration.ovpn();
  if (!client_ || ovpn == nullptr) {
    connectRequired_ = false;
    setState(VPNConnectionState::error(VPNError::of(VPNError::Kind::emptyConfiguration)));
    return false;
  }
  socket_ = ovpn->socketType;
  port_ = ovpn->port;
  remoteAddress_ = ovpn->spot.serverIp;
  if (client_->state() == XPCClientState::requireUpdate) {
    connectRequired_ = true;
    if (installHelper_) installHelper_();
    return false;
  }
  connectRequired_ = false;
  // A connect while an attempt runs replaces its files: the earlier pair,
  // password included, must not stay behind.
  removeFiles();
  auto prepared = configHelper_.prepare(configuration);
  if (prepared.isFailure()) {
    const auto* cause = prepared.error().as<VPNError>();
    setState(VPNConnectionState::error(cause ? *cause : VPNError::of(VPNError::Kind::emptyConfiguration)));
    return false;
  }
  files_ = std::move(*prepared);
  startPending_ = true;
  earlyConsole_.clear();
  earlyEnd_.reset();
  client_->connect(HiveVPNType::openVPN, *files_)->observe([self = shared_from_this()](const Result<Void>& reply) {
    dispatch::Queue::main().async([self, reply] { self->onStartReply(reply); });
  });
  return true;
}

void OpenVPNService::onStartReply(const Result<Void>& reply) {
  if (!startPending_) return;  // the attempt ended with the hive
  startPending_ = false;
  const bool stop = std::exchange(stopAfterStart_, false);
  auto early = std::exchange(earlyConsole_, {});
  const auto earlyEnd = std::exchange(earlyEnd_, std::nullopt);
  if (reply.isSuccess()) {
    helperStarted_ = true;
    if (stop) return stopHelper();
    setState(VPNConnectionState::prepare());
    for (const auto& text : early) onConsole(text);
    if (earlyEnd) onEnded(*earlyEnd);
    return;
  }
  removeFiles();
  setState(stop ? VPNConnectionState::disconnected() : VPNConnectionState::error(startError(reply.error())));
}

void OpenVPNService::installFailed() {
  if (!connectRequired_) return;
  const auto failure = client_->installFailure();
  if (!failure) return;
  // The connect waited for a helper that will not come: it fails, and says
  // why, instead of waiting for ever.
  connectRequired_ = false;
  diagnostics::report(diagnostics::Level::warning, "openvpn",
                      "the helper could not be installed: " + failure->description());
  setState(VPNConnectionState::error(VPNError::extended(*failure)));
}

void OpenVPNService::hiveLost() {
  if (!helperStarted_ && !startPending_) return;
  // The hive that ran our OpenVPN is gone and nobody is left to stop it
  // through; the tunnel counts as dropped.
  dropped();
}

void OpenVPNService::openVPNEnded(int status) {
  dispatch::Queue::main().async([weak = weak_from_this(), status] {
    if (auto self = weak.lock()) self->onEnded(status);
  });
}

void OpenVPNService::onEnded(int status) {
  if (startPending_) {
    // Its lines came first; its end waits for them.
    earlyEnd_ = status;
    return;
  }
  // After a stop was asked for, the end is the one asked for.
  if (!helperStarted_) return;
  diagnostics::report(diagnostics::Level::warning, "openvpn",
                      "OpenVPN ended by itself, status " + std::to_string(status));
  // A failed start keeps its failure, which the engine clears by a stop.
  if (state_.is(VPNConnectionState::Case::error)) {
    helperStarted_ = false;
    return removeFiles();
  }
  dropped();
}

void OpenVPNService::dropped() {
  helperStarted_ = startPending_ = stopAfterStart_ = false;
  earlyConsole_.clear();
  earlyEnd_.reset();
  removeFiles();
  interface_.reset();
  setState(VPNConnectionState::disconnecting(false));
  setState(VPNConnectionState::disconnected());
}

void OpenVPNService::console(const std::string& text) {
  dispatch::Queue::main().async([weak = weak_from_this(), text] {
    if (auto self = weak.lock()) self->onConsole(text);
  });
}

void OpenVPNService::onConsole(const std::string& text) {
  if (startPending_) {
    earlyConsole_.push_back(text);
    return;
  }
  if (state_.is(VPNConnectionState::Case::connected) || state_.is(VPNConnectionState::Case::reconnect)) {
    return followRunningTunnel(text);
  }
  if (state_.is(VPNConnectionState::Case::prepare)) {
    if (auto name = open_vpn_console::interfaceName(text)) {
      interface_ = std::move(name);
      setState(VPNConnectionState::connecting());
    }
  }
  const bool starting = state_.is(VPNConnectionState::Case::prepare) || state_.is(VPNConnectionState::Case::connecting);
  if (!starting) return;
  // Errors first: a text with both an error and the success marker failed.
  if (auto error = open_vpn_console::error(text)) {
    removeFiles();
    return setState(VPNConnectionState::error(std::move(*error)));
  }
  if (state_.is(VPNConnectionState::Case::connecting) && open_vpn_console::isInitializationCompleted(text)) {
    setState(VPNConnectionState::connected());
  }
}

void OpenVPNService::followRunningTunnel(const std::string& text) {
  // Once up, OpenVPN restarts its connection by itself when the server stops
  // answering, and keeps trying: the tunnel carries nothing meanwhile, and
  // reads as coming back until OpenVPN says it is complete again. Its
  // failures on the way are retried by OpenVPN, not ends of the tunnel; its
  // own end is.
  if (state_.is(VPNConnectionState::Case::connected)) {
    if (open_vpn_console::isRestarting(text)) setState(VPNConnectionState::reconnect(VPNConnectionState::connecting()));
    return;
  }
  if (auto name = open_vpn_console::interfaceName(text)) interface_ = std::move(name);
  if (open_vpn_console::isInitializationCompleted(text)) setState(VPNConnectionState::connected());
}

bool OpenVPNService::disconnect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  connectRequired_ = false;
  if (client_ && (helperStarted_ || startPending_)) {
    interface_.reset();
    setState(VPNConnectionState::disconnecting(true));
    if (startPending_) {
      stopAfterStart_ = true;
    } else {
      stopHelper();
    }
    return true;
  }
  removeFiles();
  setState(VPNConnectionState::disconnected());
  return false;
}

void OpenVPNService::stopHelper() {
  helperStarted_ = false;
  // Held strongly: the stop must finish even when the engine has moved on
  // to another service.
  client_->disconnect()->observe([self = shared_from_this()](const Result<Void>&) {
    dispatch::Queue::main().async([self] {
      self->removeFiles();
      self->setState(VPNConnectionState::disconnected());
    });
  });
}

void OpenVPNService::removeFiles() {
  if (!files_) return;
  removeIfExists(files_->configPath());
  removeIfExists(files_->credentialsPath());
  files_.reset();
}

void OpenVPNService::setState(VPNConnectionState state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto previous = std::exchange(state_, std::move(state));
  if (previous == state_) return;
  logChange(previous, state_);
  stateEmitter_.emit({state_, weak_from_this()});
}

void OpenVPNService::logChange(const VPNConnectionState& previous, const VPNConnectionState& next) const {
  const auto* ovpn = configuration_ ? configuration_->ovpn() : nullptr;
  if (!logger_ || ovpn == nullptr) return;
  LogParameters parameters = {{"city", ovpn->spot.city},
                              {"Server", ovpn->spot.server},
                              {"Vpn", "openvpn"},
                              {"Port", ovpn->port},
                              {"Protocol", ovpn->socketType}};
  logVPNStateChange(*logger_, std::move(parameters), previous, next);
}

}  // namespace vessora
