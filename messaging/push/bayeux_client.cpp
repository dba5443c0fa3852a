#include "messaging/push/bayeux_client.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/support/utf8.h"
#include "messaging/push/data_frame_reader.h"
#include "messaging/push/push_console.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

namespace {

// The routing envelope of every incoming message.
struct BayeuxMessage {
  std::string channel;

  static Result<BayeuxMessage> decode(const coding::Decoder& decoder) {
    auto channel = decoder.decode<std::string>("channel");
    if (!channel) return channel.error();
    return BayeuxMessage{*channel};
  }
};

// Frames and headers may carry the access token and message text, so only
// the kind and the size of an event are ever written down. Put together
// without an allocation: a burst writes one line per frame.
void report(const net::WebSocketEvent& event) {
  char line[128];
  char* end = line + sizeof line;
  char* at = line;
  auto append = [&](std::string_view text) {
    const auto count = std::min(text.size(), static_cast<std::size_t>(end - at));
    at = std::copy_n(text.data(), count, at);
  };
  auto number = [&](auto value) { at = std::to_chars(at, end, value).ptr; };
  append("BayeuxClient socket event: ");
  append(net::describe(event.kind));
  if (event.kind == net::WebSocketEvent::Kind::text || event.kind == net::WebSocketEvent::Kind::binary) {
    append(", ");
    number(event.payload.size());
    append(" bytes");
  } else if (event.kind == net::WebSocketEvent::Kind::closed) {
    append(", code ");
    number(event.closeCode);
  }
  push_console::print(std::string_view(line, static_cast<std::size_t>(at - line)));
}

}  // namespace

const char* describe(BayeuxClientState state) {
  switch (state) {
    case BayeuxClientState::disconnected: return "disconnected";
    case BayeuxClientState::preparing: return "preparing";
    case BayeuxClientState::handshake: return "handshake";
    case BayeuxClientState::connect: return "connect";
    case BayeuxClientState::connected: return "connected";
    case BayeuxClientState::error: return "error";
  }
  return "unknown";
}

std::shared_ptr<BayeuxClient> BayeuxClient::make(std::string url, HandshakeSystemChannel::Credentials credentials,
                                                 std::string subscriptionChannel,
                                                 std::weak_ptr<BayeuxClientOutput> output, bool autoReconnect,
                                                 net::WebSocketFactory socketFactory,
                                                 dispatch::Duration replyDeadline) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto client = std::make_shared<BayeuxClient>(Private{}, std::move(url), std::move(subscriptionChannel),
                                               std::move(output), autoReconnect, std::move(socketFactory),
                                               replyDeadline);
  if (auto token = credentials.values.find(HandshakeSystemChannel::Credentials::accessTokenKey);
      token != credentials.values.end()) {
    client->accessToken_ = token->second;
  }
  client->addSystemChannels(std::move(credentials));
  std::weak_ptr<BayeuxClient> weak = client;
  client->stateEmitter_.subscribe([weak](BayeuxClientState state) {
    auto self = weak.lock();
    if (!self) return false;
    self->stateChanged(state);
    return true;
  });
  return client;
}

BayeuxClient::BayeuxClient(Private, std::string url, std::string subscriptionChannel,
                           std::weak_ptr<BayeuxClientOutput> output, bool autoReconnect,
                           net::WebSocketFactory socketFactory, dispatch::Duration replyDeadline)
    : url_(std::move(url)),
      subscriptionChannel_(std::move(subscriptionChannel)),
      output_(std::move(output)),
      autoReconnect_(autoReconnect),
      socketFactory_(std::move(socketFactory)),
      replyDeadline_(replyDeadline) {}

void BayeuxClient::addSystemChannels(HandshakeSystemChannel::Credentials credentials) {
  std::weak_ptr<BayeuxClient> weak = shared_from_this();
  channels_[BayeuxClientChannel::handshake().name()] =
      std::make_shared<HandshakeSystemChannel>(std::move(credentials), weak);
  // The session counts as connected once its first connect request is out,
  // before any reply: the server holds connect replies for its long poll.
  channels_[BayeuxClientChannel::connect().name()] = std::make_shared<ConnectSystemChannel>(weak, [weak] {
    auto self = weak.lock();
    if (!self) return false;
    if (self->clientID_) self->setState(BayeuxClientState::connected);
    return true;
  });
}

void BayeuxClient::connect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if ((state_ != BayeuxClientState::disconnected && state_ != BayeuxClientState::error) || webSocket_) return;
  setState(BayeuxClientState::preparing);
  net::WebSocketRequest request{url_, {}, 60.0};
  if (accessToken_) request.headers.set("Authorization", "Bearer " + *accessToken_);
  webSocket_ = socketFactory_(request);
  webSocket_->setReceiver(weak_from_this());
  webSocket_->open();
}

void BayeuxClient::setState(BayeuxClientState state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (state == state_) return;
  state_ = state;
  dispatch::Queue::main().async([self = shared_from_this(), state] { self->stateEmitter_.emit(state); });
}

void BayeuxClient::stateChanged(BayeuxClientState state) {
  switch (state) {
    case BayeuxClientState::disconnected:
    case BayeuxClientState::error:
      resetChannels();
      if (autoReconnect_) scheduleReconnect();
      break;
    case BayeuxClientState::handshake:
      channel(BayeuxClientChannel::handshake())->subscribe();
      break;
    case BayeuxClientState::connect:
      channel(BayeuxClientChannel::connect())->subscribe();
      channel(BayeuxClientChannel::subscribe())->subscribe();
      break;
    case BayeuxClientState::preparing:
    case BayeuxClientState::connected:
      break;
  }
}

// One attempt waits at a time; a socket that failed but is still open gets
// its closing event first, which schedules the attempt.
void BayeuxClient::scheduleReconnect() {
  if (reconnectPending_ || webSocket_) return;
  reconnectPending_ = true;
  std::weak_ptr<BayeuxClient> weak = shared_from_this();
  dispatch::Queue::main().asyncAfter(backoff_.nextDelay(), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->reconnectPending_ = false;
    self->connect();
  });
}

void BayeuxClient::resetChannels() {
  for (auto& [name, channel] : channels_) channel->setState(BayeuxChannel::State::unsubscribed);
}

std::shared_ptr<BayeuxChannel> BayeuxClient::channel(const BayeuxClientChannel& channel,
                                                     BayeuxChannel::MessageReceived messageReceived) {
  auto& entry = channels_[channel.name()];
  if (!entry) {
    entry = std::make_shared<BayeuxChannel>(channel, weak_from_this(), BayeuxChannel::MessageSent{},
                                            std::move(messageReceived));
  }
  return entry;
}

void BayeuxClient::send(const BayeuxClientChannel& channel, const nlohmann::json& message) {
  std::string text;
  try {
    text = message.dump();
  } catch (const nlohmann::json::exception&) {
    return;
  }
  if ((state_ != BayeuxClientState::handshake && state_ != BayeuxClientState::connect &&
       state_ != BayeuxClientState::connected) ||
      !webSocket_) {
    return;
  }
  auto target = this->channel(channel);
  // The socket reports writes from its own thread; the channel's callback
  // belongs to the main queue.
  webSocket_->write(Data(text.begin(), text.end()), [target] {
    dispatch::Queue::main().async([target] { target->notifySent(); });
  });
  // The server answers these at once; it holds a connect reply for its long
  // poll, but no longer than the timeout it advised.
  if (channel == BayeuxClientChannel::handshake() || channel == BayeuxClientChannel::subscribe()) {
    awaitReply(channel, replyDeadline_);
  } else if (channel == BayeuxClientChannel::connect()) {
    awaitReply(channel, pollTimeout_ + replyDeadline_);
  }
}

void BayeuxClient::awaitReply(const BayeuxClientChannel& channel, dispatch::Duration deadline) {
  const auto request = ++requestCount_;
  awaitedReplies_[channel.name()] = request;
  std::weak_ptr<BayeuxClient> weak = shared_from_this();
  dispatch::Queue::main().asyncAfter(deadline, [weak, name = channel.name(), request] {
    if (auto self = weak.lock()) self->replyOverdue(name, request);
  });
}

// A server that took the socket but stopped answering would hold the session
// for ever; its socket is given up as if it had been lost. It is detached
// before closing, since a hung server may never finish the close either.
void BayeuxClient::replyOverdue(const std::string& channel, std::uint64_t request) {
  auto awaited = awaitedReplies_.find(channel);
  if (awaited == awaitedReplies_.end() || awaited->second != request || !webSocket_) return;
  push_console::print("BayeuxClient: no reply on " + channel + " in time, dropping the socket");
  awaitedReplies_.clear();
  auto socket = std::move(webSocket_);
  socket->setReceiver({});
  socket->close(net::WebSocket::normalClosure);
  setState(BayeuxClientState::disconnected);
}

void BayeuxClient::setClientID(const std::string& clientID) {
  clientID_ = clientID;
  backoff_.reset();
  if (state_ == BayeuxClientState::handshake) setState(BayeuxClientState::connect);
}

void BayeuxClient::sendConnect() { channel(BayeuxClientChannel::connect())->subscribe(); }

void BayeuxClient::didReceive(const net::WebSocketEvent& event) {
  report(event);
  using Kind = net::WebSocketEvent::Kind;
  switch (event.kind) {
    case Kind::opened:
      setState(BayeuxClientState::handshake);
      break;
    case Kind::closed:
      awaitedReplies_.clear();
      webSocket_.reset();
      setState(BayeuxClientState::disconnected);
      push_console::print("disconnected with mesage: '" + event.reason + "' and code: " +
                          std::to_string(event.closeCode));
      break;
    case Kind::cancelled:
      awaitedReplies_.clear();
      webSocket_.reset();
      setState(BayeuxClientState::disconnected);
      break;
    case Kind::text:
    case Kind::binary:
      receive(event.payload);
      break;
    case Kind::error:
      setState(BayeuxClientState::error);
      push_console::print(event.error.value_or(""));
      break;
    case Kind::reconnectSuggested:
      resetChannels();
      setState(BayeuxClientState::handshake);
      break;
    case Kind::ping:
    case Kind::pong:
    case Kind::viabilityChanged:
      break;
  }
}

void BayeuxClient::receive(const std::string& frame) {
  // Nearly every frame of a burst is a data frame: it is read in one pass,
  // straight into its message. What that reading doubts takes the road
  // below, which has the last word.
  if (auto message = readDataFrame(frame, subscriptionChannel_)) {
    deliver(std::move(*message));
    return;
  }
  if (frame.empty() || !isValidUtf8(frame)) return;
  // The first and the last character go, whatever they are; a frame of two
  // characters or fewer has nothing inside.
  const std::string_view text(frame);
  const std::size_t first = utf8SequenceLength(text, 0);
  std::size_t last = text.size() - 1;
  while ((static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  if (last <= first) return;
  const auto inner = text.substr(first, last - first);
  // The inner text is read once; a data frame is then the array of exactly
  // this one message.
  auto message = coding::Decoder::parse(inner);
  if (!message) return;
  auto envelope = message->decode<BayeuxMessage>();
  if (!envelope) return;
  if (envelope->channel == subscriptionChannel_) {
    if (frame.front() != '[' || frame.back() != ']') return;
    auto notification = message->decode<VessoraNotification>();
    if (notification) deliver(std::move(notification).value());
    return;
  }
  // Only channels we use have objects; a name the server made up is not
  // worth a lasting entry, and a server could make up any number of them.
  const auto known = channels_.find(BayeuxClientChannel(envelope->channel).name());
  if (known == channels_.end()) return;
  awaitedReplies_.erase(envelope->channel);
  if (known->first == BayeuxClientChannel::handshake().name() || known->first == BayeuxClientChannel::connect().name()) {
    takeAdvice(*message);
  }
  known->second->handle(inner);
}

// The advised timeout is in milliseconds; advice that cannot be read
// leaves the last one in force.
void BayeuxClient::takeAdvice(const coding::Decoder& message) {
  auto advice = message.memberIfPresent("advice");
  if (advice.isFailure() || !advice->has_value()) return;
  auto timeout = (*advice)->decodeIfPresent<double>("timeout");
  if (timeout.isFailure() || !timeout->has_value() || !(**timeout >= 0)) return;
  const double longest = std::chrono::duration<double, std::milli>(longestPollTimeout).count();
  pollTimeout_ = std::chrono::duration_cast<dispatch::Duration>(
      std::chrono::duration<double, std::milli>(std::min(**timeout, longest)));
}

void BayeuxClient::deliver(VessoraNotification message) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto output = output_.lock();
  if (!output) return;
  std::vector<VessoraNotification> batch;
  batch.push_back(std::move(message));
  output->didReceive(std::move(batch));
}

}  // namespace vessora
