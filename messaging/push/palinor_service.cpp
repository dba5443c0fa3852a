/*
 * Runs at most one Bayeux session at a time for a pair of token and username, and passes its state
 * and messages on to the service's own emitters. Starting or restarting builds a client, stores it
 * with its credentials and connects it; stopping leaves the channel, closes the socket and drops
 * both. The stored credentials decide whether a new request changes anything, so they are set and
 * cleared together with the client.
 */
#include "messaging/push/palinor_service.h"

#include "messaging/push/private_channel.h"
#include "messaging/push/push_console.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

namespace {

// Preparing, handshake and connect all become the one coarse preparing state, so listeners can
// hear it several times in a row.
PalinorService::State serviceState(BayeuxClientState state) {
  switch (state) {
    case BayeuxClientState::disconnected:
    case BayeuxClientState::error: return PalinorService::State::notReceiving;
    case BayeuxClientState::preparing:
    case BayeuxClientState::handshake:
    case BayeuxClientState::connect: return PalinorService::State::preparing;
    case BayeuxClientState::connected: return PalinorService::State::receving;
  }
  return PalinorService::State::notReceiving;
}

}  // namespace

std::shared_ptr<PalinorService> PalinorService::make(PushSettings settings, net::WebSocketFactory socketFactory) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!socketFactory) {
    // The options are copied into the lambda here, before the settings are moved into the service
    // below.
    socketFactory = [options = net::WebSocketOptions{settings.caFile, settings.maximumMessageSize}](
                        const net::WebSocketRequest& request) {
      return net::makeWebSocket(request, options);
    };
  }
  return std::make_shared<PalinorService>(Private{}, std::move(settings), std::move(socketFactory));
}

PalinorService::PalinorService(Private, PushSettings settings, net::WebSocketFactory socketFactory)
    : settings_(std::move(settings)), socketFactory_(std::move(socketFactory)) {}

void PalinorService::start(const std::string& token, const std::string& username) {
  VESSORA_ASSERT_MAIN_QUEUE();
  Credentials credentials{token, username};
  // An empty optional equals no credentials, so a stopped service gets past this check.
  if (credentials_ == credentials) return;
  // The old session ends before the new client is tried, so a failure leaves the service stopped
  // and without credentials.
  stop();
  if (auto client = makeClient(credentials)) run(std::move(credentials), std::move(client));
}

void PalinorService::restart(const std::string& token, const std::string& username) {
  Credentials credentials{token, username};
  if (credentials_ == credentials) return;
  // Built before stopping, so a failure here leaves the running session untouched.
  auto client = makeClient(credentials);
  if (!client) return;
  stop();
  run(std::move(credentials), std::move(client));
}

void PalinorService::stop() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Cleared before the early return, so a later start with the same credentials is not taken for a
  // running session.
  credentials_.reset();
  if (!bayeuxClient_) return;
  if (bayeuxClient_->state() != BayeuxClientState::disconnected) {
    // Tells the server at once, rather than after its session times out,
    // that nobody listens on this channel any more.
    bayeuxClient_->channel(BayeuxClientChannel::subscribe())->unsubscribe();
    bayeuxClient_->setState(BayeuxClientState::disconnected);
    if (auto socket = bayeuxClient_->webSocket()) socket->close(net::WebSocket::normalClosure);
  }
  bayeuxClient_.reset();
}

void PalinorService::run(Credentials credentials, std::shared_ptr<BayeuxClient> client) {
  // Both are stored before connecting, so a callback made during connect finds the new session in
  // place.
  credentials_ = std::move(credentials);
  bayeuxClient_ = std::move(client);
  bayeuxClient_->connect();
}

std::shared_ptr<BayeuxClient> PalinorService::makeClient(const Credentials& credentials) {
  if (!net::parseWebSocketURL(settings_.endpoint)) return nullptr;
  auto channel = privateChannelName(credentials.username, settings_.channelKey, settings_.channelIV);
  if (!channel) return nullptr;
  // The handshake credentials take the username first, while this service's own struct has the
  // token first. Both are strings, so a swap would still compile.
  auto client = BayeuxClient::make(settings_.endpoint, HandshakeSystemChannel::Credentials(credentials.username, credentials.token),
                                   *channel, weak_from_this(), true, socketFactory_, settings_.replyDeadline);
  // The service owns the client, so a strong capture in the client's subscription would keep both
  // alive in a cycle.
  std::weak_ptr<PalinorService> weak = weak_from_this();
  client->stateEmitter().subscribe([weak](BayeuxClientState state) {
    push_console::print(std::string("BayeuxClient: ") + describe(state));
    auto self = weak.lock();
    if (!self) return false;
    // Not checked against the current client, so a replaced session's ending is still reported.
    self->stateEmitter_.emit(serviceState(state));
    return true;
  });
  return client;
}

void PalinorService::didReceive(std::vector<VessoraNotification> messages) {
  notificationsEmitter_.emit(std::move(messages));
}

}  // namespace vessora
