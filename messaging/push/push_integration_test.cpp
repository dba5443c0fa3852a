/*
 * Runs the push path end to end against a real faye server in a child process. A published message
 * travels through PalinorService to the interactor, then the presenter, whose scheduled list the
 * Coordinator turns into desktop notices kept by the recording center. Each test calls build(),
 * which wires these parts and signs in, and then turns the main run loop until a condition holds.
 * The other tests watch the client's states while the server is unreachable, silent or shows a
 * certificate that must be refused.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "account/session.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/push/test/faye_peer.h"
#include "messaging/notifications/notification_interactor.h"
#include "messaging/notifications/notification_presenter.h"
#include "messaging/push/private_channel.h"
#include "messaging/notifications/user_notification_presenter.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/keychain/memory_backend.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/user_defaults.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using dispatch::MainRunLoop;

// The "token-1" here is what the first test expects back in the server's upgrade line.
const SessionRecord kJo{"jo", {}, 1, 0, 0, "token-1", "r"};

// The subject is pasted in as it is, so it must need no JSON escaping. The first raw string has
// the delimiter `js` because the body contains `)"`, which would end a plain one.
std::string message(const std::string& subject) {
  return R"js({"body":"Hello <b>there</b> [x](javascript:alert(1))","subject":")js" + subject +
         R"(","priority":1,"username":"jo","created_at":"2026-01-02T10:00:00.000Z","expires_at":"","sent_at":""})";
}

// User plus system time of this whole process, all threads together. The Node server is a child
// process and is not counted.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The coordinator's part: every scheduled list becomes desktop notices.
class Coordinator final : public NotificationModuleOutput {
 public:
  // The subscription keeps a reference to `center`, which must therefore outlive this object; the
  // fixture declares the center first, so it is destroyed last of the two.
  explicit Coordinator(notify::UserNotificationCenter& center) {
    notices_.subscribe([&center](const std::vector<NotificationLocal>& list) {
      UserNotificationPresenter::present(list, center);
      return true;
    });
  }
  Emitter<std::vector<NotificationLocal>>& scheduler() override { return notices_; }
  bool isListShown() const override { return false; }
  void reloadList() override {}
  void closeList() override {}

 private:
  Emitter<std::vector<NotificationLocal>> notices_;
};

class PushIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = testing::FayePeer::unavailable()) GTEST_SKIP() << *reason;
    // The backend is swapped before the storage and the session are made, so they start out on the
    // in-memory one.
    keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
    session = Session::make(std::make_shared<KeychainStorage>());
  }
  void TearDown() override {
    // The users of the service go before the service itself, and the loop is drained while the
    // center and the in-memory keychain are still in place. This also runs after a skipped SetUp,
    // when the pointers are null and the resets do nothing.
    interactor.reset();
    presenter.reset();
    service.reset();
    MainRunLoop::runUntilIdle();
    keychain::setBackend(nullptr);
  }

  // Changes to `settings`, such as a shorter reply deadline, must be made before this call,
  // because the service is made from them here. A failed ASSERT only leaves this function, so
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void build(const std::string& endpoint) {
    settings.endpoint = endpoint;
    settings.caFile = testing::FayePeer::caFile();
    service = PalinorService::make(settings);
    NotificationFilter filter(std::make_shared<system::UserDefaults>(folder.path() / "defaults.json"),
                              [this] { return session; });
    interactor = NotificationInteractor::make(
        session, nullptr, std::move(filter),
        CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false), service);
    presenter = NotificationPresenter::make(interactor, nullptr, coordinator);
    // Signing in comes last, when the interactor and the presenter are already in place to take
    // what the service delivers.
    session->set(kJo);
    ASSERT_TRUE(MainRunLoop::runUntil([this] { return service->bayeuxClient() != nullptr; }, 5s));
  }

  // Without a client the answer is false, so this can be polled at any point of a sign-in or
  // reconnect.
  bool subscribed() const {
    auto client = service->bayeuxClient();
    return client && client->channel(BayeuxClientChannel::subscribe())->state() == BayeuxChannel::State::subscribed;
  }

  testing::TempFolder folder;
  PushSettings settings;
  notify::RecordingNotificationCenter center;
  std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(center);
  std::shared_ptr<Session> session;
  std::shared_ptr<PalinorService> service;
  std::shared_ptr<NotificationInteractor> interactor;
  std::shared_ptr<NotificationPresenter> presenter;
};

TEST_F(PushIntegrationTest, MessagesArriveAndTheSessionComesBackAfterTheServerRestarts) {
  auto peer = std::make_unique<testing::FayePeer>();
  ASSERT_NE(peer->port(), 0);
  // The port is kept so that the second server can come up at the endpoint the client goes on
  // retrying.
  const auto port = peer->port();
  const auto channel = *privateChannelName("jo", settings.channelKey, settings.channelIV);
  ASSERT_NO_FATAL_FAILURE(build(peer->endpoint()));

  ASSERT_TRUE(MainRunLoop::runUntil([&] { return subscribed(); }, 20s));
  EXPECT_EQ(peer->program().awaitLine("upgrade ", 5s), "upgrade authorization=Bearer token-1 extensions=none")
      << "the bearer token travels in the request, and no compression is offered";
  EXPECT_TRUE(peer->program().awaitLine("subscribe " + channel, 5s));
  const auto firstClient = service->bayeuxClient()->clientID();
  ASSERT_TRUE(peer->publish(channel, message("first")));
  // The notice is the far end of the path, so the interactor's list is checked right after it
  // without a wait of its own.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !center.requests().empty(); }, 20s));
  ASSERT_EQ(interactor->notifications().size(), 1u);
  EXPECT_EQ(interactor->notifications()[0].subject, "first");
  EXPECT_EQ(center.requests()[0].title, "first");
  EXPECT_EQ(center.requests()[0].body, "Hello <b>there</b> x") << "markup shown as text, the script link dropped";

  peer->kill();
  // The loss must be seen first; otherwise the later wait for subscribed() could pass on the state
  // left from the old server.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !subscribed(); }, 10s));
  peer = std::make_unique<testing::FayePeer>(port);
  ASSERT_EQ(peer->port(), port);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return subscribed(); }, 30s)) << "back-off reconnect and resubscribe";
  EXPECT_NE(service->bayeuxClient()->clientID(), firstClient) << "a new session on the new server";

  ASSERT_TRUE(peer->publish(channel, message("second")));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return interactor->notifications().size() == 2; }, 20s));
  EXPECT_EQ(interactor->notifications()[1].subject, "second");
  EXPECT_EQ(center.shown().size(), 1u) << "the newer notice takes the older one's place";
}

// When the client opened each socket while `span` of real time passed, in
// seconds from the start, and the processor time that took.
struct Attempts {
  std::vector<double> times;
  double cpu = 0;
};

// Counts each change to `preparing` as one new socket. The list is shared with the subscription,
// which may outlive this call.
Attempts attemptsDuring(BayeuxClient& client, std::chrono::milliseconds span) {
  auto times = std::make_shared<std::vector<double>>();
  const auto start = std::chrono::steady_clock::now();
  client.stateEmitter().subscribe([times, start](BayeuxClientState state) {
    if (state == BayeuxClientState::preparing) {
      times->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return true;
  });
  const double before = cpuSeconds();
  // The condition never holds, so the loop runs for the whole span.
  MainRunLoop::runUntil([] { return false; }, span);
  return {*times, cpuSeconds() - before};
}

TEST_F(PushIntegrationTest, AnUnreachableServerIsRetriedAtAGrowingPaceWithoutBusyLoop) {
  ASSERT_NO_FATAL_FAILURE(build("wss://127.0.0.1:" + std::to_string(testing::closedLocalPort()) + "/faye"));
  // The first attempt went out at sign-in; later ones 1, 3 and 7 s after it.
  const auto [times, cpu] = attemptsDuring(*service->bayeuxClient(), 7500ms);
  // The waits of 1, 2 and 4 s put three retries inside the span, and the next would come only at
  // 15 s. The upper bound of four leaves room for the first attempt, should it be reported after
  // the subscription.
  EXPECT_GE(times.size(), 3u);
  EXPECT_LE(times.size(), 4u);
  EXPECT_LT(cpu, 2.0) << "waiting between attempts costs next to nothing";
}

TEST_F(PushIntegrationTest, AServerThatNeverAnswersTheHandshakeIsRetriedAtAGrowingPaceWithoutBusyLoop) {
  testing::FayePeer peer(0, "server", true);
  ASSERT_NE(peer.port(), 0);
  settings.replyDeadline = 300ms;
  ASSERT_NO_FATAL_FAILURE(build(peer.endpoint()));
  // Waiting for the handshake state puts the first socket before the measured span, so only the
  // retries are counted.
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] { return service->bayeuxClient()->state() == BayeuxClientState::handshake; }, 20s));
  // Each socket is given up 0.3 s after its handshake; the waits after that
  // are 1 s and 2 s, so new sockets about 1.3 and 3.6 s on, the next near 7.9 s.
  const auto [times, cpu] = attemptsDuring(*service->bayeuxClient(), 5s);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GT(times[0], 1.0);
  // The gap is the 0.3 s deadline plus the 2 s wait, 2.3 s in all. A schedule that started over
  // with each silent socket would give only 1.3 s and fail here.
  EXPECT_GT(times[1] - times[0], 2.0) << "the second wait is the longer";
  EXPECT_LT(cpu, 1.0) << "waiting on a silent server costs next to nothing";
}

TEST_F(PushIntegrationTest, CertificatesThatDoNotProveTheServerAreRefused) {
  for (const char* certificate : {"self-signed", "other-host"}) {
    testing::FayePeer peer(0, certificate);
    ASSERT_NE(peer.port(), 0);
    ASSERT_NO_FATAL_FAILURE(build(peer.endpoint()));
    std::vector<BayeuxClientState> states;
    service->bayeuxClient()->stateEmitter().subscribe([&](BayeuxClientState state) {
      states.push_back(state);
      return true;
    });
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return std::ranges::find(states, BayeuxClientState::disconnected) != states.end(); }, 20s))
        << certificate;
    // A disconnect alone could also follow a handshake that went wrong later; this shows the
    // connection ended before the client got that far.
    EXPECT_EQ(std::ranges::find(states, BayeuxClientState::handshake), states.end()) << certificate;
    // The subscription refers to `states`, which ends with this turn of the loop, so the service
    // is stopped and the queue drained first. Signing out lets the next build() sign in afresh.
    service->stop();
    session->set(std::nullopt);
    MainRunLoop::runUntilIdle();
  }
}

}  // namespace
}  // namespace vessora
