#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async/emitter.h"
#include "messaging/push/bayeux_client.h"
#include "messaging/push/push_settings.h"
#include "platform/net/web_socket.h"

namespace vessora {

// The push service: one Bayeux session on the signed-in user's private
// channel, its coarse state and every batch of messages that arrives.
// Main queue only.
class PalinorService final : public BayeuxClientOutput, public std::enable_shared_from_this<PalinorService> {
  struct Private {
    explicit Private() = default;
  };

 public:
  enum class State { notReceiving, preparing, receving };

  struct Credentials {
    std::string token;
    std::string username;
    friend bool operator==(const Credentials&, const Credentials&) = default;
  };

  // Sockets come from `socketFactory`; by default the TLS client trusting the
  // settings' authorities.
  static std::shared_ptr<PalinorService> make(PushSettings settings,
                                              net::WebSocketFactory socketFactory = {});
  PalinorService(Private, PushSettings settings, net::WebSocketFactory socketFactory);

  // Nothing when already running with these credentials, whatever the
  // session's state; otherwise stops and starts over.
  void start(const std::string& token, const std::string& username);
  // Like start, but keeps the running session when no new one can be made.
  void restart(const std::string& token, const std::string& username);
  // Ends the session with a normal closure and forgets the credentials.
  void stop();

  // Both fire on the main queue.
  Emitter<State>& stateEmitter() { return stateEmitter_; }
  Emitter<std::vector<VessoraNotification>>& notificationsEmitter() { return notificationsEmitter_; }
  const std::shared_ptr<BayeuxClient>& bayeuxClient() const { return bayeuxClient_; }
  const std::optional<Credentials>& credentials() const { return credentials_; }

  void didReceive(std::vector<VessoraNotification> messages) override;

 private:
  std::shared_ptr<BayeuxClient> makeClient(const Credentials& credentials);
  void run(Credentials credentials, std::shared_ptr<BayeuxClient> client);

  const PushSettings settings_;
  const net::WebSocketFactory socketFactory_;
  std::shared_ptr<BayeuxClient> bayeuxClient_;
  std::optional<Credentials> credentials_;
  Emitter<State> stateEmitter_;
  Emitter<std::vector<VessoraNotification>> notificationsEmitter_;
};

}  // namespace vessora
