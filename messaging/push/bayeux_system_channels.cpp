/*
 * Builds the handshake and connect requests and reads their replies. The handshake must come
 * first: its reply gives the transport a client identifier, and the connect request cannot be
 * built without one. After that each successful connect reply leads to another request through the
 * transport. Both channels hold the transport weakly and look it up for each use, so a reply that
 * arrives after the client is gone does nothing.
 */
#include "messaging/push/bayeux_system_channels.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/coding/decoder.h"

namespace vessora {

namespace {

// Only the identifier is kept, but the other keys must be present with the right types, or the
// whole reply is refused.
struct Handshake {
  std::string clientId;

  static Result<Handshake> decode(const coding::Decoder& decoder) {
    auto channel = decoder.decode<std::string>("channel");
    if (!channel) return channel.error();
    auto successful = decoder.decode<bool>("successful");
    if (!successful) return successful.error();
    auto version = decoder.decode<std::string>("version");
    if (!version) return version.error();
    auto types = decoder.decode<std::vector<std::string>>("supportedConnectionTypes");
    if (!types) return types.error();
    auto clientId = decoder.decode<std::string>("clientId");
    if (!clientId) return clientId.error();
    return Handshake{*clientId};
  }
};

struct Connect {
  bool successful = false;

  // The channel and client identifier are checked for presence and type only; their values are not
  // compared with the session's.
  static Result<Connect> decode(const coding::Decoder& decoder) {
    auto channel = decoder.decode<std::string>("channel");
    if (!channel) return channel.error();
    auto clientId = decoder.decode<std::string>("clientId");
    if (!clientId) return clientId.error();
    auto successful = decoder.decode<bool>("successful");
    if (!successful) return successful.error();
    return Connect{*successful};
  }
};

}  // namespace

HandshakeSystemChannel::HandshakeSystemChannel(Credentials credentials,
                                               std::weak_ptr<BayeuxChannelTransport> transport)
    : BayeuxChannel(BayeuxClientChannel::handshake(), std::move(transport)), credentials_(std::move(credentials)) {}

// The result speaks of the credentials alone: it is true even when the transport is gone and
// nothing was written.
bool HandshakeSystemChannel::subscribe() {
  const auto username = credentials_.values.find(Credentials::usernameKey);
  const auto token = credentials_.values.find(Credentials::accessTokenKey);
  if (username == credentials_.values.end() || token == credentials_.values.end()) return false;
  if (auto transport = this->transport()) {
    transport->send(channel(), nlohmann::json{{"channel", channel().name()},
                                              {"version", "1.0"},
                                              {"supportedConnectionTypes", {"websocket"}},
                                              {Credentials::usernameKey, username->second},
                                              {Credentials::accessTokenKey, token->second}});
  }
  return true;
}

void HandshakeSystemChannel::handle(std::string_view data) {
  auto reply = coding::decodeJSON<Handshake>(data);
  // An unreadable reply leaves the session's current identifier as it was.
  if (!reply) return;
  if (auto transport = this->transport()) transport->setClientID(reply->clientId);
}

ConnectSystemChannel::ConnectSystemChannel(std::weak_ptr<BayeuxChannelTransport> transport, MessageSent messageSent)
    : BayeuxChannel(BayeuxClientChannel::connect(), std::move(transport), std::move(messageSent)) {}

bool ConnectSystemChannel::subscribe() {
  auto transport = this->transport();
  if (!transport) return false;
  // Empty until a handshake reply has been handled, so asking to connect earlier returns false and
  // writes nothing.
  auto clientID = transport->clientID();
  if (!clientID) return false;
  transport->send(channel(), nlohmann::json{{"channel", channel().name()},
                                            {"clientId", *clientID},
                                            {"connectionType", "websocket"}});
  return true;
}

void ConnectSystemChannel::handle(std::string_view data) {
  auto reply = coding::decodeJSON<Connect>(data);
  // A reply that cannot be decoded ends the chain just as a refusal does.
  if (!reply || !reply->successful) return;
  if (auto transport = this->transport()) transport->sendConnect();
}

}  // namespace vessora
