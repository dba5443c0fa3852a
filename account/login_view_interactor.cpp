/*
 * Runs a sign-in as a chain of requests on the main queue. `login` starts `resend`, and a failure
 * goes through `shouldRetry` and `schedule` back to `resend` until something ends the chain. The
 * retry count and the pause flag travel as arguments, not as members. The outcome then updates the
 * session and, on success, the keychain. Apart from this, stored credentials can be read on a
 * global queue into one process-wide slot guarded by a mutex, which the next restore empties.
 */
#include "account/login_view_interactor.h"

#include "account/session.h"
#include "api/network_router.h"
#include "api/shared_network_router.h"
#include "foundation/async/either.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/support/keychain_storage.h"
#include "platform/base/diagnostics.h"
#include "platform/base/thread_annotations.h"
#include "platform/coding/decoding_error.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {
namespace {

// Counts the first request of a round too: 2 means one request and one retry. Two rounds make the
// four attempts a host gets.
constexpr int kRetriesPerRound = 2;
constexpr double kRetryDelay = 0.1;
constexpr double kPauseDelay = 0.5;

// Each value can be missing on its own; `restoreCredentials` turns a half-filled pair into
// neither.
struct StoredCredentials {
  std::optional<std::string> user;
  std::optional<std::string> password;
};

StoredCredentials readStoredCredentials() {
  // A fresh wrapper, so a failure code left on the shared one cannot leak in.
  KeychainStorage keychain;
  auto user = keychain.get(LoginViewInteractor::userKey);
  auto password = keychain.get(LoginViewInteractor::passwordKey);
  return {std::move(user), std::move(password)};
}

// The credentials read ahead, taken by the first restore after them.
struct ReadAhead {
  Mutex mutex;
  ConditionVariable finished;
  // True from the start of a read until a restore takes the slot, so it outlasts `reading`.
  bool pending VESSORA_GUARDED_BY(mutex) = false;
  bool reading VESSORA_GUARDED_BY(mutex) = false;
  // The keychain's change count from before the read; a different count at the take makes the
  // credentials stale.
  std::uint64_t changesBefore VESSORA_GUARDED_BY(mutex) = 0;
  StoredCredentials credentials VESSORA_GUARDED_BY(mutex);
};

ReadAhead& readAhead() {
  // Never destroyed: a read may still be under way as the process ends.
  static auto* const shared = new ReadAhead;
  return *shared;
}

// What was read ahead, when nothing has been stored or removed since.
std::optional<StoredCredentials> takeReadAhead() {
  auto& ahead = readAhead();
  MutexLock lock(ahead.mutex);
  if (!ahead.pending) return std::nullopt;
  // A read still under way is waited for, which blocks the caller. The wait gives up the mutex, as
  // the reader needs it to deliver.
  ahead.finished.wait(ahead.mutex, [&]() VESSORA_REQUIRES(ahead.mutex) { return !ahead.reading; });
  // Cleared even if the credentials turn out stale below, so one read serves at most one restore.
  ahead.pending = false;
  if (ahead.changesBefore != KeychainStorage::changeCount()) return std::nullopt;
  return std::move(ahead.credentials);
}

void logKeychain(CometLogger* logger, const char* outcome) {
  if (logger) logger->event("source", {{"Keychain", outcome}}, std::nullopt);
}

// No HTTP answer at all: the only failure worth another attempt.
bool gotNoAnswer(const Error& error) {
  const auto* routerError = error.as<NetworkRouterError>();
  // Status code 0 is what tells silence from a bad answer: an undecodable body that came with a
  // 502 fails this check and is not repeated.
  return routerError && routerError->kind == NetworkRouterError::Kind::decode && routerError->response &&
         routerError->response->statusCode == 0;
}

// The failure of an attempt that gets no more retries.
Error finalError(const Error& error) {
  // The banner gets the sentence; what the code knows goes to the log.
  if (const auto* routerError = error.as<NetworkRouterError>()) {
    diagnostics::report(diagnostics::Level::warning, "login", routerError->detail());
  }
  // The reserved code survives the trip through ErrorResponse, and `interactorError` turns it back
  // into the decoding kind. Other errors get 0 and reach the form as a response.
  const std::int64_t code = error.is<coding::DecodingError>() ? LoginInteractorError::decodingCode : 0;
  return Error(ErrorResponse{code, error.description()});
}

void storeCredentials(KeychainStorage& keychain, CometLogger* logger, const std::string& user,
                      const std::string& accountUsername, const std::string& password) {
  keychain.set(user, LoginViewInteractor::userKey);
  keychain.set(accountUsername, LoginViewInteractor::usernameKey);
  keychain.set(password, LoginViewInteractor::passwordKey);
  logKeychain(logger, "Saved");
  // Read back because the results of the calls above are not looked at: the second log line
  // appears only if the store returns the same password.
  if (keychain.get(LoginViewInteractor::passwordKey) == password) logKeychain(logger, "Save Correct");
}

// An ErrorResponse is kept whole unless it has the reserved code; an error of another type is
// reduced to its description.
LoginInteractorError interactorError(const Error& error) {
  if (const auto* response = error.as<ErrorResponse>()) {
    if (response->code == LoginInteractorError::decodingCode) return LoginInteractorError::decoding();
    return LoginInteractorError::fromResponse(*response);
  }
  return LoginInteractorError::fromMessage(error.description());
}

}  // namespace

LoginViewInteractor::LoginViewInteractor(std::shared_ptr<KeychainStorage> keychain,
                                         std::shared_ptr<NetworkRouter> router, std::string apiKey,
                                         std::shared_ptr<Session> session, CometLogger* logger)
    : router_(std::move(router)),
      keychain_(std::move(keychain)),
      apiKey_(std::move(apiKey)),
      session_(std::move(session)),
      logger_(logger) {}

std::shared_ptr<NetworkRouter> LoginViewInteractor::router() {
  if (!router_) router_ = sharedNetworkRouter();
  return router_;
}

FuturePtr<std::string> LoginViewInteractor::login(const std::string& username, const std::string& password) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // This completion is handed from attempt to attempt and called by the one that ends the chain:
  // with a server answer, with a failure that gets no retry, or from a timer that finds the
  // interactor gone.
  auto attempt = Future<Answer>::make([&](const AttemptCompletion& complete) {
    resend(router(), SessionService::login(username, password, apiKey_), kRetriesPerRound, false, complete);
  });
  // The keychain, not the interactor: a sign-in window closed meanwhile
  // still leaves a completed sign-in stored.
  return attempt->flatMap(
      [keychain = keychain_, session = session_, logger = logger_, username, password](const Answer& record) {
        // Stored before the session is set, so whoever reacts to the new record finds the
        // credentials in place.
        storeCredentials(*keychain, logger, username, record.username, password);
        if (session) session->set(record.sessionRecord(password));
        return Future<std::string>::withValue(username);
      },
      [session = session_, logger = logger_](const Error& error) {
        // The description names the error's kind and code only; it carries
        // neither the request nor the answer.
        diagnostics::report(diagnostics::Level::warning, "login", error.description());
        // Only the session is reset here; a user name and password stored by an earlier sign-in
        // are left alone.
        if (session) session->set(std::nullopt);
        if (logger) logger->error(error);
        return Future<std::string>::withError(interactorError(error));
      });
}

void LoginViewInteractor::resend(const std::shared_ptr<NetworkRouter>& router, const Endpoint& endpoint, int retries,
                                 bool pausedOnce, const AttemptCompletion& completion) {
  VESSORA_ASSERT_MAIN_QUEUE();
  using Decoded = NetworkRouter::Decoded<Either<Answer, ErrorResponse>>;
  // The callback holds the interactor weakly, so a slow request does not keep it alive, but owns
  // the router, endpoint and completion, so the attempt can still be finished without it.
  cancellationToken_ = router->request<Either<Answer, ErrorResponse>>(
      endpoint, StubBehavior::never(), std::nullopt,
      [weak = weak_from_this(), router, endpoint, retries, pausedOnce, completion](const Result<Decoded>& result) {
        auto self = weak.lock();
        // Cleared before the result is handled, so no token is present while a retry waits.
        if (self) self->cancellationToken_.reset();
        if (result.isSuccess()) {
          // An answer from the server, success or refusal, is final.
          result->first.fold([&](const Answer& record) { completion(record); },
                             [&](const ErrorResponse& refusal) { completion(Error(refusal)); });
          return;
        }
        const Error& error = result.error();
        // Nobody is left to retry for once the interactor is gone.
        if (self && self->shouldRetry(error, router, endpoint, retries - 1, pausedOnce, completion)) return;
        completion(finalError(error));
      });
}

bool LoginViewInteractor::shouldRetry(const Error& error, const std::shared_ptr<NetworkRouter>& router,
                                      const Endpoint& endpoint, int retries, bool pausedOnce,
                                      const AttemptCompletion& completion) {
  if (!gotNoAnswer(error)) return false;
  if (retries >= 1) {
    schedule(kRetryDelay, router, endpoint, retries, pausedOnce, completion, error);
  } else if (!pausedOnce) {
    // The round is used up. The longer pause buys a second full round, and the flag makes the end
    // of that one move on.
    schedule(kPauseDelay, router, endpoint, kRetriesPerRound, true, completion, error);
  } else if (router->switchEnvironment()) {
    schedule(kRetryDelay, router, endpoint, kRetriesPerRound, false, completion, error);
  } else {
    return false;
  }
  return true;
}

void LoginViewInteractor::schedule(double delay, std::shared_ptr<NetworkRouter> router, Endpoint endpoint, int retries,
                                   bool pausedOnce, AttemptCompletion completion, Error lastError) {
  // The block runs after the caller has returned, so it owns copies of what it needs.
  dispatch::Queue::main().asyncAfter(
      dispatch::seconds(delay), [weak = weak_from_this(), router = std::move(router), endpoint = std::move(endpoint),
                                 retries, pausedOnce, completion = std::move(completion), lastError] {
        // A sign-in window closed meanwhile ends the attempt with the last error.
        if (auto self = weak.lock()) return self->resend(router, endpoint, retries, pausedOnce, completion);
        completion(finalError(lastError));
      });
}

void LoginViewInteractor::saveCredentials(const std::string& user, const std::string& accountUsername,
                                          const std::string& password) {
  // Same steps and log lines as after a sign-in, but the session is not touched.
  storeCredentials(*keychain_, logger_, user, accountUsername, password);
}

void LoginViewInteractor::readStoredCredentialsAhead() {
  auto& ahead = readAhead();
  {
    MutexLock lock(ahead.mutex);
    // One read at a time: a second call would renew `changesBefore` while older values from the
    // first read are still to come.
    if (ahead.reading) return;
    // Set before the block is queued, so a restore that follows at once waits for this read and
    // does not start its own.
    ahead.pending = ahead.reading = true;
    // Taken before the read: a store that begins during it counts as later.
    ahead.changesBefore = KeychainStorage::changeCount();
  }
  dispatch::Queue::global().async([] {
    // Read without the lock, so a slow keychain does not hold up callers that only need to look at
    // the flags.
    auto credentials = readStoredCredentials();
    auto& ahead = readAhead();
    MutexLock lock(ahead.mutex);
    ahead.credentials = std::move(credentials);
    ahead.reading = false;
    ahead.finished.notifyAll();
  });
}

void LoginViewInteractor::restoreCredentials(RestoreCompletion completion) {
  auto ahead = takeReadAhead();
  // With nothing usable read ahead, the keychain is read here, on the calling thread.
  auto [user, password] = ahead ? *std::move(ahead) : readStoredCredentials();
  if (user && password) {
    logKeychain(logger_, "Restore Success");
    return completion(std::move(user), std::move(password));
  }
  logKeychain(logger_, "Restore Failed");
  completion(std::nullopt, std::nullopt);
}

}  // namespace vessora
