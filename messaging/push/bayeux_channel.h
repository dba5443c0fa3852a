#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "messaging/push/bayeux_client_channel.h"
#include "messaging/push/bayeux_transport.h"

namespace vessora {

// One channel of a Bayeux session: builds its request for the transport and
// reads the replies routed to it. It never touches the socket and never
// keeps its transport alive. Main queue only, except `messageSent`, which
// the transport may run from the socket's write completion.
class BayeuxChannel {
 public:
  enum class State { unsubscribed, subscribing, subscribed };

  // Each callback stays registered while it returns true.
  using MessageReceived = std::function<bool(std::string_view data)>;
  using MessageSent = std::function<bool()>;

  BayeuxChannel(BayeuxClientChannel channel, std::weak_ptr<BayeuxChannelTransport> transport,
                MessageSent messageSent = {}, MessageReceived messageReceived = {});
  virtual ~BayeuxChannel() = default;

  const BayeuxClientChannel& channel() const { return channel_; }
  State state() const { return state_; }
  void setState(State state) { state_ = state; }

  // Sends a subscribe request for the transport's subscription channel
  // once per reset to `unsubscribed`; false when nothing was sent.
  virtual bool subscribe();
  // Leaves the transport's subscription channel when subscribed or asking
  // to be; false when nothing was sent.
  bool unsubscribe();
  // One received message object, without the frame's brackets.
  virtual void handle(std::string_view data);
  bool isSubscriptionConfirmed(std::string_view data) const;

  // Runs the written-callback, dropping it when it asks to be dropped.
  void notifySent();

 protected:
  std::shared_ptr<BayeuxChannelTransport> transport() const { return transport_.lock(); }

 private:
  BayeuxClientChannel channel_;
  State state_ = State::unsubscribed;
  std::weak_ptr<BayeuxChannelTransport> transport_;
  MessageSent messageSent_;
  MessageReceived messageReceived_;
};

}  // namespace vessora
