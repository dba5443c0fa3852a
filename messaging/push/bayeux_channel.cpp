/*
 * Turns subscribe and unsubscribe calls into JSON requests for the transport and decides what an
 * incoming reply means for the channel. A three-valued state drives it: subscribe() moves it to
 * subscribing, a matching confirmation passed to handle() moves it to subscribed, and
 * unsubscribe() or setState() takes it back. Text that confirms nothing goes to the receiver
 * callback. The transport is locked anew for each call, so a request made after it is gone returns
 * false.
 */
#include "messaging/push/bayeux_channel.h"

#include <nlohmann/json.hpp>

#include "platform/coding/decoder.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

namespace {

// A subscribe reply; every key is required.
struct Subscription {
  std::string clientId;
  std::string channel;
  bool successful = false;
  std::string subscription;

  // The first key that fails to decode ends the reading with its error, so a half-filled reply
  // never reaches the caller.
  static Result<Subscription> decode(const coding::Decoder& decoder) {
    auto clientId = decoder.decode<std::string>("clientId");
    if (!clientId) return clientId.error();
    auto channel = decoder.decode<std::string>("channel");
    if (!channel) return channel.error();
    auto successful = decoder.decode<bool>("successful");
    if (!successful) return successful.error();
    auto subscription = decoder.decode<std::string>("subscription");
    if (!subscription) return subscription.error();
    return Subscription{*clientId, *channel, *successful, *subscription};
  }
};

}  // namespace

BayeuxChannel::BayeuxChannel(BayeuxClientChannel channel, std::weak_ptr<BayeuxChannelTransport> transport,
                             MessageSent messageSent, MessageReceived messageReceived)
    : channel_(std::move(channel)),
      transport_(std::move(transport)),
      messageSent_(std::move(messageSent)),
      messageReceived_(std::move(messageReceived)) {}

bool BayeuxChannel::subscribe() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto transport = this->transport();
  if (!transport) return false;
  auto clientID = transport->clientID();
  if (!clientID) return false;
  // A call while subscribing or subscribed sends nothing. The state changes only past all three
  // checks, so a missing client identifier leaves the channel free to ask later.
  if (state_ != State::unsubscribed) return false;
  state_ = State::subscribing;
  transport->send(channel_, nlohmann::json{{"channel", BayeuxClientChannel::subscribe().name()},
                                           {"clientId", *clientID},
                                           {"subscription", transport->subscriptionChannel()}});
  return true;
}

bool BayeuxChannel::unsubscribe() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto transport = this->transport();
  if (!transport) return false;
  auto clientID = transport->clientID();
  if (!clientID || state_ == State::unsubscribed) return false;
  // Takes effect without waiting for a reply, so a confirmation still on its way no longer passes
  // the subscribing check in handle().
  state_ = State::unsubscribed;
  transport->send(BayeuxClientChannel::unsubscribe(),
                  nlohmann::json{{"channel", BayeuxClientChannel::unsubscribe().name()},
                                 {"clientId", *clientID},
                                 {"subscription", transport->subscriptionChannel()}});
  return true;
}

void BayeuxChannel::handle(std::string_view data) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (state_ == State::subscribing && isSubscriptionConfirmed(data)) {
    state_ = State::subscribed;
    return;
  }
  if (messageReceived_ && !messageReceived_(data)) messageReceived_ = nullptr;
}

// All four keys must decode, but only successful and subscription decide the outcome.
bool BayeuxChannel::isSubscriptionConfirmed(std::string_view data) const {
  auto reply = coding::decodeJSON<Subscription>(data);
  if (!reply || !reply->successful) return false;
  auto transport = this->transport();
  return transport && reply->subscription == transport->subscriptionChannel();
}

void BayeuxChannel::notifySent() {
  if (messageSent_ && !messageSent_()) messageSent_ = nullptr;
}

}  // namespace vessora
