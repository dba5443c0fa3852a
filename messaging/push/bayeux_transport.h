#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "messaging/push/bayeux_client_channel.h"

namespace vessora {

// Writes a channel's request on the socket. The channel argument only picks
// whose written-callback runs once the frame is out.
class BayeuxTransport {
 public:
  virtual ~BayeuxTransport() = default;
  virtual void send(const BayeuxClientChannel& channel, const nlohmann::json& message) = 0;
};

// What the system channels need of the session that owns them.
class BayeuxSystemTransport {
 public:
  virtual ~BayeuxSystemTransport() = default;
  virtual std::optional<std::string> clientID() const = 0;
  virtual std::string subscriptionChannel() const = 0;
  virtual void setClientID(const std::string& clientID) = 0;
  virtual void sendConnect() = 0;
};

// The owning client, seen as both transports at once.
class BayeuxChannelTransport : public BayeuxTransport, public BayeuxSystemTransport {};

}  // namespace vessora
