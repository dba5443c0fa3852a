#include "account/login_view_interactor.h"

#include "account/session.h"
#include "api/api_settings.h"
#include "api/network_router.h"
#include "api/shared_network_router.h"
#include "foundation/async/either.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/support/keychain_storage.h"
#include "platform/base/diagnostics.h"
#include "platform/coding/decoding_error.h"
#include "platform/dispatch/queue.h"

namespace vessora {
namespace {

constexpr int kRetriesPerRound = 2;
constexpr double kRetryDelay = 0.1;
constexpr double kPauseDelay = 0.5;

void logKeychain(const char* outcome) {
  CometLogger::shared().event("source", {{"Keychain", outcome}}, std::nullopt);
}

// No HTTP answer at all: the only failure worth another attempt.
bool gotNoAnswer(const Error& error) {
  const auto* routerError = error.as<NetworkRouterError>();
  return routerError && routerError->kind == NetworkRouterError::Kind::decode && routerError->response &&
         routerError->response->statusCode == 0;
}

LoginInteractorError interactorError(const Error& error) {
  if (const auto* response = error.as<ErrorResponse>()) {
    if (response->code == LoginInteractorError::decodingCode) return LoginInteractorError::decoding();
    return LoginInteractorError::fromResponse(*response);
  }
  return LoginInteractorError::fromMessage(error.description());
}

}  // namespace

LoginViewInteractor::LoginViewInteractor(std::shared_ptr<KeychainStorage> keychain,
                                         std::shared_ptr<NetworkRouter> router)
    : router_(std::move(router)), keychain_(std::move(keychain)) {}

std::shared_ptr<NetworkRouter> LoginViewInteractor::router() {
  if (!router_) router_ = sharedNetworkRouter();
  return router_;
}

FuturePtr<std::string> LoginViewInteractor::login(const std::string& username, const std::string& password) {
  auto attempt = Future<Answer>::make([&](const AttemptCompletion& complete) {
    resend(router(), SessionService::login(username, password, ApiSettings::shared().apiKey), kRetriesPerRound,
           false, complete);
  });
  auto self = shared_from_this();
  return attempt->flatMap(
      [self, username, password](const Answer& record) {
        self->saveCredentials(username, record.username, password);
        if (auto session = Session::shared()) session->set(record.sessionRecord(password));
        return Future<std::string>::withValue(username);
      },
      [](const Error& error) {
        // The description names the error's kind and code only; it carries
        // neither the request nor the answer.
        diagnostics::report(diagnostics::Level::warning, "login", error.description());
        if (auto session = Session::shared()) session->set(std::nullopt);
        CometLogger::shared().error(error);
        return Future<std::string>::withError(interactorError(error));
      });
}

void LoginViewInteractor::resend(const std::shared_ptr<NetworkRouter>& router, const Endpoint& endpoint, int retries,
                                 bool pausedOnce, const AttemptCompletion& completion) {
  using Decoded = NetworkRouter::Decoded<Either<Answer, ErrorResponse>>;
  cancellationToken_ = router->request<Either<Answer, ErrorResponse>>(
      endpoint, StubBehavior::never(), std::nullopt,
      [self = shared_from_this(), router, endpoint, retries, pausedOnce, completion](const Result<Decoded>& result) {
        self->cancellationToken_.reset();
        if (result.isSuccess()) {
          // An answer from the server, success or refusal, is final.
          result->first.fold([&](const Answer& record) { completion(record); },
                             [&](const ErrorResponse& refusal) { completion(Error(refusal)); });
          return;
        }
        const Error& error = result.error();
        if (self->shouldRetry(error, router, endpoint, retries - 1, pausedOnce, completion)) return;
        const std::int64_t code = error.is<coding::DecodingError>() ? LoginInteractorError::decodingCode : 0;
        completion(Error(ErrorResponse{code, error.description()}));
      });
}

bool LoginViewInteractor::shouldRetry(const Error& error, const std::shared_ptr<NetworkRouter>& router,
                                      const Endpoint& endpoint, int retries, bool pausedOnce,
                                      const AttemptCompletion& completion) {
  if (!gotNoAnswer(error)) return false;
  if (retries >= 1) {
    schedule(kRetryDelay, router, endpoint, retries, pausedOnce, completion);
  } else if (!pausedOnce) {
    schedule(kPauseDelay, router, endpoint, kRetriesPerRound, true, completion);
  } else if (router->switchEnvironment()) {
    schedule(kRetryDelay, router, endpoint, kRetriesPerRound, false, completion);
  } else {
    return false;
  }
  return true;
}

void LoginViewInteractor::schedule(double delay, std::shared_ptr<NetworkRouter> router, Endpoint endpoint, int retries,
                                   bool pausedOnce, AttemptCompletion completion) {
  dispatch::Queue::main().asyncAfter(
      dispatch::seconds(delay), [self = shared_from_this(), router = std::move(router), endpoint = std::move(endpoint),
                                 retries, pausedOnce, completion = std::move(completion)] {
        self->resend(router, endpoint, retries, pausedOnce, completion);
      });
}

void LoginViewInteractor::saveCredentials(const std::string& user, const std::string& accountUsername,
                                          const std::string& password) {
  keychain_->set(user, userKey);
  keychain_->set(accountUsername, usernameKey);
  keychain_->set(password, passwordKey);
  logKeychain("Saved");
  if (keychain_->get(passwordKey) == password) logKeychain("Save Correct");
}

void LoginViewInteractor::restoreCredentials(RestoreCompletion completion) {
  // A fresh wrapper, so a failure code left on the shared one cannot leak in.
  KeychainStorage keychain;
  auto user = keychain.get(userKey);
  auto password = keychain.get(passwordKey);
  if (user && password) {
    logKeychain("Restore Success");
    return completion(std::move(user), std::move(password));
  }
  logKeychain("Restore Failed");
  completion(std::nullopt, std::nullopt);
}

}  // namespace vessora
