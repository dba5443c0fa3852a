#pragma once

#include <map>
#include <string>

#include "messaging/push/bayeux_channel.h"

namespace vessora {

// Opens the session: sends the user's credentials and hands the server's
// client identifier to the transport.
class HandshakeSystemChannel final : public BayeuxChannel {
 public:
  struct Credentials {
    static constexpr const char* usernameKey = "usernameHandshake";
    static constexpr const char* accessTokenKey = "accessTokenHandshake";

    Credentials(const std::string& username, const std::string& accessToken)
        : values{{usernameKey, username}, {accessTokenKey, accessToken}} {}
    explicit Credentials(std::map<std::string, std::string> values) : values(std::move(values)) {}

    std::map<std::string, std::string> values;
  };

  HandshakeSystemChannel(Credentials credentials, std::weak_ptr<BayeuxChannelTransport> transport);

  // False, and nothing sent, when either credential is missing.
  bool subscribe() override;
  // Any reply carrying every handshake key delivers its client identifier,
  // whatever its "successful" says.
  void handle(std::string_view data) override;

 private:
  Credentials credentials_;
};

// The long-poll chain: every successful connect reply asks for the next
// connect request; a failed one ends the chain until the next handshake.
class ConnectSystemChannel final : public BayeuxChannel {
 public:
  ConnectSystemChannel(std::weak_ptr<BayeuxChannelTransport> transport, MessageSent messageSent);

  bool subscribe() override;
  void handle(std::string_view data) override;
};

}  // namespace vessora
