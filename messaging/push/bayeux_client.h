#pragma once

#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async/emitter.h"
#include "messaging/push/bayeux_channel.h"
#include "messaging/push/bayeux_client_state.h"
#include "messaging/push/bayeux_system_channels.h"
#include "messaging/push/reconnect_backoff.h"
#include "messaging/push/vessora_notification.h"
#include "platform/net/web_socket.h"

namespace vessora {

// Receives the data messages of the private channel, one call per frame;
// they are the receiver's to keep.
class BayeuxClientOutput {
 public:
  virtual ~BayeuxClientOutput() = default;
  virtual void didReceive(std::vector<VessoraNotification> messages) = 0;
};

// One Bayeux session over one WebSocket: handshake, the connect chain and
// the subscription to one private channel. Every state change is published
// later on the main queue, one emission per change. Main queue only.
class BayeuxClient final : public BayeuxChannelTransport,
                           public net::WebSocketReceiver,
                           public std::enable_shared_from_this<BayeuxClient> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // With `autoReconnect` a lost socket is replaced after the back-off delay.
  // A handshake or subscribe request still unanswered after `replyDeadline`
  // closes its socket, which then counts as lost; so does a connect request
  // that the server holds longer than its advised poll timeout plus that
  // same margin.
  static std::shared_ptr<BayeuxClient> make(std::string url, HandshakeSystemChannel::Credentials credentials,
                                            std::string subscriptionChannel, std::weak_ptr<BayeuxClientOutput> output,
                                            bool autoReconnect, net::WebSocketFactory socketFactory,
                                            dispatch::Duration replyDeadline = ReconnectBackoff::replyDeadline);
  BayeuxClient(Private, std::string url, std::string subscriptionChannel, std::weak_ptr<BayeuxClientOutput> output,
               bool autoReconnect, net::WebSocketFactory socketFactory, dispatch::Duration replyDeadline);

  // Opens a new socket when there is none and the client is disconnected or
  // in error; does nothing otherwise.
  void connect();

  // The poll timeout assumed until the server advises one, and the longest
  // one believed, so that every long poll has an end.
  static constexpr dispatch::Duration unadvisedPollTimeout = std::chrono::seconds(45);
  static constexpr dispatch::Duration longestPollTimeout = std::chrono::minutes(5);

  BayeuxClientState state() const { return state_; }
  dispatch::Duration pollTimeout() const { return pollTimeout_; }
  void setState(BayeuxClientState state);
  const std::shared_ptr<net::WebSocket>& webSocket() const { return webSocket_; }
  // Fires on the main queue, after the change.
  Emitter<BayeuxClientState>& stateEmitter() { return stateEmitter_; }

  // The channel object for `channel`, made (with `messageReceived`) on
  // first use.
  std::shared_ptr<BayeuxChannel> channel(const BayeuxClientChannel& channel,
                                         BayeuxChannel::MessageReceived messageReceived = {});
  std::size_t channelCount() const { return channels_.size(); }

  void send(const BayeuxClientChannel& channel, const nlohmann::json& message) override;
  std::optional<std::string> clientID() const override { return clientID_; }
  std::string subscriptionChannel() const override { return subscriptionChannel_; }
  void setClientID(const std::string& clientID) override;
  void sendConnect() override;

  void didReceive(const net::WebSocketEvent& event) override;

 private:
  void addSystemChannels(HandshakeSystemChannel::Credentials credentials);
  void stateChanged(BayeuxClientState state);
  void resetChannels();
  void scheduleReconnect();
  void awaitReply(const BayeuxClientChannel& channel, dispatch::Duration deadline);
  void takeAdvice(const coding::Decoder& message);
  void replyOverdue(const std::string& channel, std::uint64_t request);
  void receive(const std::string& frame);
  void deliver(VessoraNotification message);

  std::optional<std::string> clientID_;
  std::shared_ptr<net::WebSocket> webSocket_;
  Emitter<BayeuxClientState> stateEmitter_;
  BayeuxClientState state_ = BayeuxClientState::disconnected;
  const std::string url_;
  const std::string subscriptionChannel_;
  std::optional<std::string> accessToken_;
  const std::weak_ptr<BayeuxClientOutput> output_;
  std::map<std::string, std::shared_ptr<BayeuxChannel>> channels_;
  const bool autoReconnect_;
  const net::WebSocketFactory socketFactory_;
  ReconnectBackoff backoff_;
  bool reconnectPending_ = false;
  const dispatch::Duration replyDeadline_;
  dispatch::Duration pollTimeout_ = unadvisedPollTimeout;
  // The channels whose last request still waits for its reply, each with
  // the number of that request, so a late timer of an answered or older
  // request finds nothing to do.
  std::map<std::string, std::uint64_t> awaitedReplies_;
  std::uint64_t requestCount_ = 0;
};

}  // namespace vessora
