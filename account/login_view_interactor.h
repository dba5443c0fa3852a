#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/login_interactor_error.h"
#include "account/session_service.h"
#include "foundation/async/future.h"

namespace vessora {

class CometLogger;
class KeychainStorage;
class NetworkRouter;
class Session;

// What the sign-in form asks of its interactor. Main queue only.
class LoginViewInteractorInput {
 public:
  using RestoreCompletion = std::function<void(std::optional<std::string> user, std::optional<std::string> password)>;

  virtual ~LoginViewInteractorInput() = default;
  // Signs in; succeeds with the typed user name, fails with
  // LoginInteractorError. Delivered on the main queue.
  virtual FuturePtr<std::string> login(const std::string& username, const std::string& password) = 0;
  // The stored user name and password, both or neither (empty values count
  // as stored).
  virtual void restoreCredentials(RestoreCompletion completion) = 0;
};

// Signs in through the API router. An attempt that gets no HTTP answer is
// repeated on the same host (after 0.1 s, 0.5 s, 0.1 s), then on the next
// host; when the last host fails too the router is back on its first host
// and the error reaches the user. An answer from the server is never
// repeated. Success stores the credentials and the session record; failure
// clears the session.
class LoginViewInteractor final : public LoginViewInteractorInput,
                                  public std::enable_shared_from_this<LoginViewInteractor> {
 public:
  using Answer = SessionService::Record;
  using AttemptCompletion = Future<Answer>::Complete;
  using Endpoint = std::shared_ptr<const ServiceType>;

  static constexpr const char* userKey = "vessora.user";
  static constexpr const char* usernameKey = "vessora.username";
  static constexpr const char* passwordKey = "vessora.password";

  // Without a router the shared one is taken on first use. The outcome of
  // a sign-in goes to `session` when there is one; what happens to the
  // stored credentials, and each failure, is logged to `logger`, when there
  // is one.
  LoginViewInteractor(std::shared_ptr<KeychainStorage> keychain, std::shared_ptr<NetworkRouter> router,
                      std::string apiKey, std::shared_ptr<Session> session, CometLogger* logger);

  FuturePtr<std::string> login(const std::string& username, const std::string& password) override;
  void restoreCredentials(RestoreCompletion completion) override;
  // Reads the stored user name and password on another thread, while the
  // start waits for its helper: the next restore takes them without asking
  // the keyring, unless the keychain was written to since.
  static void readStoredCredentialsAhead();

  void saveCredentials(const std::string& user, const std::string& accountUsername, const std::string& password);
  // Decides on a further attempt after `error`, with `retries` already
  // counted down; true when one has been scheduled.
  bool shouldRetry(const Error& error, const std::shared_ptr<NetworkRouter>& router, const Endpoint& endpoint,
                   int retries, bool pausedOnce, const AttemptCompletion& completion);
  // Performs `endpoint` once more and remembers the request's token.
  void resend(const std::shared_ptr<NetworkRouter>& router, const Endpoint& endpoint, int retries, bool pausedOnce,
              const AttemptCompletion& completion);

  // The token of the request in flight; absent between attempts.
  const std::optional<std::string>& cancellationToken() const { return cancellationToken_; }

 private:
  std::shared_ptr<NetworkRouter> router();
  void schedule(double delay, std::shared_ptr<NetworkRouter> router, Endpoint endpoint, int retries, bool pausedOnce,
                AttemptCompletion completion, Error lastError);

  std::shared_ptr<NetworkRouter> router_;
  std::optional<std::string> cancellationToken_;
  const std::shared_ptr<KeychainStorage> keychain_;
  const std::string apiKey_;
  const std::shared_ptr<Session> session_;
  CometLogger* const logger_;
};

}  // namespace vessora
