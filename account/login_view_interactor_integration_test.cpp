/*
 * Drives the sign-in interactor against a local HTTPS server, with an in-memory keychain and a
 * clock moved by hand. Most tests script the server, start a sign-in whose result lands in
 * `outcome`, and then alternate between waiting for an answer and advancing the time to the next
 * attempt. They compare the requests seen, the current host, the published session records, the
 * stored values and the exact log lines. The last two tests cover restoring credentials, directly
 * and after a read ahead.
 */
#include "account/login_view_interactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "account/account_test_support.h"
#include "account/session.h"
#include "api/api_settings.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/keychain/memory_backend.h"
#include "testing/https_test_server.h"
#include "foundation/logging/shared_log_recorder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::ScriptedResponse;

// The values all differ, so a field that lands in the wrong place of the session record or the
// keychain shows up in a comparison.
const std::string kAnswer = R"({"username": "account-7", "account_type": 3, "access_expire_epoch": 1900000000,
    "sub_end_epoch": 2000000000, "access_token": "ACCESS-1", "refresh_token": "REFRESH-1"})";

// Closes the connection unanswered, except for requests to `answered`.
HttpsTestServer::Handler dropAllBut(std::string answered = {}) {
  // Decides by the Host header, since both host names lead to this one server.
  return [answered](const testing::RecordedRequest& request) -> ScriptedResponse {
    if (request.header("Host") == answered) return {.body = kAnswer};
    return {.dropConnection = true};
  };
}

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() {
    // The recorder is shared, so lines left by an earlier test have to go first.
    log.clear();
    keychain::setBackend(backend);
    client.setCAFile(server.caFile());
    session->sessionEmitter().subscribe([this](const std::optional<SessionRecord>& record) {
      published.push_back(record);
      // Once a record arrives off the main thread, this stays false for the rest of the test.
      publishedOnMain = publishedOnMain && dispatch::isMainThread();
      return true;
    });
  }
  ~LoginTest() override {
    // The backend is set globally, so this fixture's store is withdrawn before the next test.
    keychain::setBackend(nullptr);
  }

  // `outcome` stays empty until the whole chain of attempts has ended, which tells a pending
  // sign-in from a failed one.
  void login(const std::string& user, const std::string& password) {
    interactor->login(user, password)->observe([this](const Result<std::string>& r) { outcome = r; });
  }
  // Waits until the attempt in flight has been answered and handled.
  void awaitAnswer() {
    // The interactor clears its token in the same callback that goes on to schedule a retry. Needs
    // a live interactor, so call it before dropping the fixture's pointer.
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !interactor->cancellationToken(); }, 20s));
  }
  // Nothing leaves before `delay` has passed; the next attempt leaves then.
  void expectNextAttemptAfter(dispatch::Duration delay) {
    // For a delay of 100 ms, no request may be in flight at 99 ms and one must be at 100 ms, so
    // both an early and a late retry fail. Call `awaitAnswer` first, or the old request's token is
    // still there.
    time.advance(delay - 1ms);
    EXPECT_FALSE(interactor->cancellationToken());
    time.advance(1ms);
    EXPECT_TRUE(interactor->cancellationToken());
  }
  std::size_t attemptsOn(const std::string& host) const {
    auto seen = server.requests();
    return std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.header("Host") == host; });
  }
  std::size_t attempts() const { return server.requests().size(); }

  // Declared first, so the manual clock is in place before the other members are built and is the
  // last of them to go.
  dispatch::ManualClockScope time;
  testing::SharedLogRecorder& log = testing::SharedLogRecorder::attached();
  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  // One server under two host names: the list's first and second host.
  HttpsTestServer server;
  // Both names are derived from `server` and must be declared after it.
  const std::string first = server.host();
  const std::string second = "localhost:" + std::to_string(server.port());
  net::HttpClient client;
  std::shared_ptr<NetworkRouter> router = test::routerFor(client, {first, second});
  std::shared_ptr<KeychainStorage> keychain = std::make_shared<KeychainStorage>();
  std::shared_ptr<Session> session = Session::make(keychain, &CometLogger::shared());
  std::shared_ptr<LoginViewInteractor> interactor =
      std::make_shared<LoginViewInteractor>(keychain, router, ApiSettings::shared().apiKey, session,
                                            &CometLogger::shared());
  std::optional<Result<std::string>> outcome;
  std::vector<std::optional<SessionRecord>> published;
  bool publishedOnMain = true;
};

// The pauses between the four attempts on one host, then before the next host.
const dispatch::Duration kSchedule[] = {100ms, 500ms, 100ms, 100ms};

// Walks the full schedule: four requests on the first host, four on the second, then the error.
TEST_F(LoginTest, WithoutAnyAnswerEachHostGetsFourAttemptsThenTheErrorReachesTheUser) {
  server.setHandler(dropAllBut());
  login("jo", "p@ssw0rd");

  for (const std::string* host : {&first, &second}) {
    for (std::size_t attempt = 0; attempt < 4; ++attempt) {
      // The eighth attempt has no pause after it. On the first host the fourth pause does count,
      // and the request that follows it goes to the second host.
      const bool last = host == &second && attempt == 3;
      awaitAnswer();
      if (last) break;
      EXPECT_EQ(attemptsOn(*host), attempt + 1);
      expectNextAttemptAfter(kSchedule[attempt]);
    }
  }
  // Lets the work still queued run, so that the outcome has been delivered before it is checked.
  dispatch::MainRunLoop::runUntilIdle();

  EXPECT_EQ(attempts(), 8u);
  ASSERT_TRUE(outcome && outcome->isFailure());
  const auto* error = outcome->error().as<LoginInteractorError>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, LoginInteractorError::Kind::response);
  // `finalError` gives code 0 to whatever is not a bare decoding error, and keeps the description
  // as the reason.
  EXPECT_EQ(error->response->code, 0);
  EXPECT_FALSE(error->response->reason.empty());
  // Back on the first host for every later call.
  EXPECT_EQ(router->environment()->host(), first);
  // The failure clears the session; the password appears nowhere.
  EXPECT_EQ(published, (std::vector<std::optional<SessionRecord>>{std::nullopt}));
  // Log lines and both forms of the error are searched together, as each could carry the request's
  // text.
  std::vector<std::string> texts = log.lines();
  texts.push_back(error->description());
  texts.push_back(outcome->error().description());
  for (const std::string& text : texts) EXPECT_EQ(text.find("p@ssw0rd"), std::string::npos) << text;
  // Nothing is stored unless the server accepts the sign-in.
  EXPECT_FALSE(keychain->get(LoginViewInteractor::passwordKey));
}

TEST_F(LoginTest, AnInteractorDroppedWhileARetryWaitsIsReleasedAndTheAttemptFails) {
  server.setHandler(dropAllBut());
  login("jo", "p@ssw0rd");
  awaitAnswer();
  // Taken after the first answer, when only the retry timer is left to refer to the interactor.
  const std::weak_ptr<LoginViewInteractor> weak = interactor;
  interactor.reset();
  // Expires at once, because the waiting timer holds a weak reference.
  EXPECT_TRUE(weak.expired());
  // The timer still fires, finds no interactor and completes with the last error, so the request
  // count stays at 1.
  time.advance(kSchedule[0]);
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(attempts(), 1u);
  ASSERT_TRUE(outcome && outcome->isFailure());
  EXPECT_TRUE(outcome->error().is<LoginInteractorError>());
}

TEST_F(LoginTest, ARefusalIsReportedAfterOneRequestWithoutRetryOrHostChange) {
  // The body decodes as an error response, which makes it an answer from the server and therefore
  // final.
  server.enqueue({.status = 401, .body = R"({"code": 1003, "reason": "Wrong password"})"});
  login("jo", "bad");
  awaitAnswer();
  dispatch::MainRunLoop::runUntilIdle();
  // Longer than all pauses of the schedule together (0.8 s), so a retry scheduled by mistake would
  // have come due.
  time.advance(5s);

  EXPECT_EQ(attempts(), 1u);
  ASSERT_TRUE(outcome && outcome->isFailure());
  EXPECT_TRUE(outcome->error().is(LoginInteractorError::fromResponse({1003, "Wrong password"})));
  EXPECT_EQ(router->environment()->host(), first);
  // The failure reaches the log as a diagnostic line and as an error, the
  // session is cleared, and the password appears nowhere.
  const auto lines = log.lines();
  // The order follows the failure handler: diagnostic report, cleared session, logged error.
  ASSERT_EQ(lines.size(), 3u);
  // Searching backwards from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(lines[0].rfind("event login level = warning; message = ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "event source Record = Clear");
  EXPECT_EQ(lines[2].rfind("error ", 0), 0u) << lines[2];
  for (const auto& line : lines) EXPECT_EQ(line.find("bad"), std::string::npos) << line;
}

TEST_F(LoginTest, AnAnswerThatIsNeitherRecordNorRefusalIsNotRetried) {
  // The body cannot be decoded, yet it came with an HTTP status, so it does not count as silence
  // from the host.
  server.enqueue({.status = 502, .body = "<html>bad gateway</html>"});
  login("jo", "pw");
  awaitAnswer();
  dispatch::MainRunLoop::runUntilIdle();
  time.advance(5s);
  EXPECT_EQ(attempts(), 1u);
  ASSERT_TRUE(outcome && outcome->isFailure());
  const auto* error = outcome->error().as<LoginInteractorError>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, LoginInteractorError::Kind::response);
  // Code 0 and the response kind go together here; a bare decoding error would have carried 100001
  // and become the decoding kind.
  EXPECT_EQ(error->response->code, 0);
}

TEST_F(LoginTest, TheNextHostSignsInStoresEverythingAndStaysCurrent) {
  server.setHandler(dropAllBut(second));
  login("jo@mail.io", "p@ssw0rd");
  // Four unanswered requests on the first host; the request that leaves after the last pause is
  // the one the second host answers.
  for (auto pause : kSchedule) {
    awaitAnswer();
    expectNextAttemptAfter(pause);
  }
  awaitAnswer();
  dispatch::MainRunLoop::runUntilIdle();

  ASSERT_TRUE(outcome && outcome->isSuccess());
  EXPECT_EQ(outcome->value(), "jo@mail.io");
  EXPECT_EQ(attemptsOn(first), 4u);
  EXPECT_EQ(attemptsOn(second), 1u);
  // The last request recorded is the successful one, and its body must hold exactly these three
  // fields.
  EXPECT_EQ(nlohmann::json::parse(server.requests().back().body),
            (nlohmann::json{{"api_key", ApiSettings::shared().apiKey}, {"username", "jo@mail.io"},
                            {"password", "p@ssw0rd"}}));
  // A successful sign-in does not send the router back to the first host.
  EXPECT_EQ(router->environment()->host(), second);

  // The password comes from what was typed, as the answer has none; the other values are the
  // server's.
  const SessionRecord expected{"account-7", "p@ssw0rd", 3, 1900000000, 2000000000, "ACCESS-1", "REFRESH-1"};
  EXPECT_EQ(session->currentRecord(), expected);
  // A single record: the four failed attempts before it must not have cleared the session.
  EXPECT_EQ(published, (std::vector<std::optional<SessionRecord>>{expected}));
  EXPECT_TRUE(publishedOnMain);
  EXPECT_EQ(keychain->get(LoginViewInteractor::userKey), "jo@mail.io");
  EXPECT_EQ(keychain->get(LoginViewInteractor::usernameKey), "account-7");
  EXPECT_EQ(keychain->get(LoginViewInteractor::passwordKey), "p@ssw0rd");
  // The stored record uses key names of its own: `sub_end_epoch` in the answer becomes
  // `subEpochEnd` here.
  auto stored = keychain->get(Session::recordKey);
  ASSERT_TRUE(stored);
  const auto json = nlohmann::json::parse(*stored);
  EXPECT_EQ(json.at("accessExpireEpoch"), 1900000000);
  EXPECT_EQ(json.at("subEpochEnd"), 2000000000);
  EXPECT_EQ(json.at("token"), "ACCESS-1");
  // Credentials are stored and checked before the session saves its record.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"event source Keychain = Saved",
                                                   "event source Keychain = Save Correct",
                                                   "event source Record = Save"}));
}

TEST_F(LoginTest, RestoringGivesBothStoredValuesOrNeither) {
  using Restored = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto restore = [&] {
    Restored restored;
    interactor->restoreCredentials([&](auto user, auto password) { restored = {user, password}; });
    return restored;
  };
  EXPECT_EQ(restore(), Restored());
  keychain->set("jo", LoginViewInteractor::userKey);
  // A user name without a password gives neither.
  EXPECT_EQ(restore(), Restored());
  // Values emptied by a sign-out still count as stored.
  interactor->saveCredentials("", "", "");
  EXPECT_EQ(restore(), Restored("", ""));
  // The bytes 0xff and 0xfe never occur in UTF-8, so this password cannot be read as text and
  // counts as missing, which drops the user name too.
  keychain->set(Data{0xff, 0xfe}, LoginViewInteractor::passwordKey);
  EXPECT_EQ(restore(), Restored());
  // One line for each restore and two for the save; values set directly on the keychain log
  // nothing.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "event source Keychain = Restore Failed", "event source Keychain = Restore Failed",
                             "event source Keychain = Saved", "event source Keychain = Save Correct",
                             "event source Keychain = Restore Success", "event source Keychain = Restore Failed"}));
}

// Counts the reads that reach the store.
class CountingBackend final : public keychain::InMemoryBackend {
 public:
  keychain::Found copyMatching(const keychain::Query& query) override {
    ++reads;
    return InMemoryBackend::copyMatching(query);
  }

  // Atomic because the read ahead runs on another thread than the test.
  std::atomic<int> reads{0};
};

TEST_F(LoginTest, ARestoreTakesWhatWasReadAheadOnceAndOnlyWhileNothingWasStoredSince) {
  auto counting = std::make_shared<CountingBackend>();
  // Installed before anything is saved, so that the save and the later reads meet in the same
  // store.
  keychain::setBackend(counting);
  using Restored = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto restore = [&] {
    Restored restored;
    interactor->restoreCredentials([&](auto user, auto password) { restored = {user, password}; });
    return restored;
  };
  interactor->saveCredentials("jo", "account-7", "first");
  // Drops the read that the save made to check the stored password.
  counting->reads = 0;

  LoginViewInteractor::readStoredCredentialsAhead();
  EXPECT_EQ(restore(), Restored("jo", "first"));
  // Two reads, user name and password, both made ahead; a restore that also read would bring the
  // count to 4. The exchange resets it for the next step.
  EXPECT_EQ(counting->reads.exchange(0), 2) << "the restore asked the store itself";
  // Taken once: the next restore asks again.
  EXPECT_EQ(restore(), Restored("jo", "first"));
  EXPECT_EQ(counting->reads.exchange(0), 2);

  // Stored while (or after) the read ahead ran: the restore reads anew.
  LoginViewInteractor::readStoredCredentialsAhead();
  // The change count taken by the call above is now out of date, whether the read on the other
  // thread saw the old password or the new one.
  keychain->set("second", LoginViewInteractor::passwordKey);
  EXPECT_EQ(restore(), Restored("jo", "second"));
  LoginViewInteractor::readStoredCredentialsAhead();
  // A full save makes the slot stale in the same way; "jo" and "second" must not come back.
  interactor->saveCredentials("", "", "");
  EXPECT_EQ(restore(), Restored("", ""));
}

}  // namespace
}  // namespace vessora
