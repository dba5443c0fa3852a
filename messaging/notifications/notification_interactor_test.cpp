/*
 * Drives a NotificationInteractor together with its session, push service and store, over fake web
 * sockets, an in-memory keychain and a temporary folder. A test signs a user in through the
 * session or hands a frame to the service, then runs the manual clock until idle so that queued
 * work is done before the checks. What the interactor emits gathers in unreadStates and raised,
 * while stored() reads the saved rows back and listedSubjects() the list in memory. The tunnel
 * emitter plays the connection going up and down.
 */
#include "messaging/notifications/notification_interactor.h"

#include <gtest/gtest.h>

#include "account/session.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/notification_record.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/push/fake_web_socket.h"
#include "platform/dispatch/clock.h"
#include "platform/keychain/memory_backend.h"
#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

const PushSettings kSettings{"wss://push.test/faye", "0123456789abcdef", "TestVector0123Ab", std::nullopt};
const SessionRecord kJo{"jo", {}, 1, 0, 0, "token-1", "r"};
const SessionRecord kAnn{"ann", {}, 1, 0, 0, "token-a", "r"};

// The sending time is fixed and readable, so two calls with the same arguments build equal models;
// an unreadable one would become the time of reading and make every repeat look new. The body is
// put together before `subject` is moved from.
VessoraNotification push(std::string subject, std::string created, std::optional<std::string> slug = {}) {
  VessoraNotification n;
  n.payload.body = "body of " + subject;
  n.payload.subject = std::move(subject);
  n.payload.slug = std::move(slug);
  n.payload.username = "jo";
  n.payload.created = std::move(created);
  n.payload.sentDate = "2026-01-02T09:00:00.000Z";
  return n;
}

class NotificationInteractorTest : public ::testing::Test {
 protected:
  // The memory backend goes in before the session and its storage are made. The interactor comes
  // last because it takes the session, the coordinator and the service; its subscribers return
  // true to stay subscribed for the whole test.
  NotificationInteractorTest() {
    keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
    session = Session::make(std::make_shared<KeychainStorage>());
    interactor = NotificationInteractor::make(
        session, [this](std::function<bool(bool)> heard) { tunnel.subscribe(std::move(heard)); }, filter(),
        coordinator, service);
    interactor->hasUnreadEmitter().subscribe([this](bool unread) {
      unreadStates.push_back(unread);
      return true;
    });
    interactor->localNotificationsEmitter().subscribe([this](const std::vector<NotificationModel>& models) {
      raised.push_back(models);
      return true;
    });
  }
  ~NotificationInteractorTest() override { keychain::setBackend(nullptr); }

  // The lambda reads the `session` member each time the filter asks, so the filter follows the
  // fixture's session instead of keeping a copy of the pointer.
  NotificationFilter filter() {
    return NotificationFilter(std::make_shared<system::UserDefaults>(folder.path() / "defaults.json"),
                              [this] { return session; });
  }

  void signIn(const SessionRecord& record) {
    session->set(record);
    clock.runUntilIdle();
  }

  // Enters at the service, as a decoded frame would, so the interactor's own subscription is under
  // test too. All messages of one call form one frame and give one entry in `raised`.
  void receive(std::vector<VessoraNotification> frame) {
    service->didReceive(frame);
    clock.runUntilIdle();
  }

  std::vector<std::pair<std::string, bool>> stored() {
    // The store writes off the main queue; a load waits for what it was asked.
    NotificationStore(coordinator).load("");
    // Each row reads "username/subject" with its canceled flag, the flag that markAllRead turns to
    // true: "jo/one" is false on arrival and true once read.
    std::vector<std::pair<std::string, bool>> rows;
    auto records = coordinator->mainContext().fetch<NotificationRecord>(store::FetchRequest{"NotificationRecord"});
    for (const auto& r : *records) rows.emplace_back(r->username().value_or("") + "/" + r->subject().value_or(""), r->canceled());
    return rows;
  }

  std::vector<std::string> listedSubjects() const {
    std::vector<std::string> subjects;
    for (const auto& model : interactor->notifications()) subjects.push_back(model.subject);
    return subjects;
  }

  // Members are built in this order and destroyed in reverse: the store file needs the folder and
  // the service needs the sockets' factory, so both must be declared after what they use. The
  // clock comes first and therefore outlives all the others.
  dispatch::ManualClockScope clock;
  testing::TempFolder folder;
  std::shared_ptr<CoreDataCoordinator> coordinator =
      CoreDataCoordinator::create(applicationModel(), folder.path() / "store.sql", false);
  testing::FakeWebSockets sockets;
  std::shared_ptr<PalinorService> service = PalinorService::make(kSettings, sockets.factory());
  std::shared_ptr<Session> session;
  Emitter<bool> tunnel;
  std::shared_ptr<NotificationInteractor> interactor;
  std::vector<bool> unreadStates;
  std::vector<std::vector<NotificationModel>> raised;
};

TEST_F(NotificationInteractorTest, SignInStartsTheServiceForThatUser) {
  signIn(kJo);
  EXPECT_EQ(service->credentials(), (PalinorService::Credentials{"token-1", "jo"}));
  ASSERT_EQ(sockets.sockets.size(), 1u);
  // Signing out has to clear the credentials, not merely leave the old ones unused.
  session->set(std::nullopt);
  clock.runUntilIdle();
  EXPECT_FALSE(service->credentials());
}

TEST_F(NotificationInteractorTest, NewMessagesAreListedNewestFirstStoredAndUnread) {
  signIn(kJo);
  unreadStates.clear();
  // The frame arrives oldest first, so the expected order proves the sorting: 11:00 goes before
  // 10:00. The message with an empty subject is neither listed nor stored, yet it still reaches
  // the filter.
  receive({push("ten", "2026-01-02T10:00:00.000Z"), push("eleven", "2026-01-02T11:00:00.000Z"),
           push("", "2026-01-02T12:00:00.000Z")});
  EXPECT_EQ(listedSubjects(), (std::vector<std::string>{"eleven", "ten"}));
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, bool>>{{"jo/eleven", false}, {"jo/ten", false}}));
  // One frame gives one unread signal, not one per message.
  EXPECT_EQ(unreadStates, std::vector<bool>{true});
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].size(), 3u) << "the filter sees every message, the empty subject too";

  // This message equals the listed "ten" in every field, so the merge drops it. The filter works
  // apart from the merge and lets messages without a slug through each time.
  receive({push("ten", "2026-01-02T10:00:00.000Z")});
  EXPECT_EQ(listedSubjects().size(), 2u) << "a repeat enters nothing";
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(raised.size(), 2u) << "but a message without slug is raised again";
}

TEST_F(NotificationInteractorTest, StoreRoundTripAndReadMarking) {
  signIn(kJo);
  receive({push("one", "2026-01-02T10:00:00.000Z", "spring")});
  interactor->markAllRead();
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, bool>>{{"jo/one", true}}));
  EXPECT_FALSE(unreadStates.back());

  receive({push("two", "2026-01-02T11:00:00.000Z")});
  EXPECT_TRUE(unreadStates.back()) << "a new message after reading is unread again";

  unreadStates.clear();
  // The same user with a new token counts as a session change: the list is read again from the
  // store and the service gets the new token.
  signIn(SessionRecord{"jo", {}, 1, 0, 0, "token-2", "r"});
  // Reloaded models have no creation time, so comesBefore ranks none of them and the newer "two"
  // is not moved ahead of "one".
  EXPECT_EQ(listedSubjects(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(interactor->notifications()[0].slug, std::string()) << "a reloaded model keeps only what was stored";
  EXPECT_FALSE(interactor->notifications()[0].created);
  // "one" was marked read before the reload and "two" was not, so the user still has something
  // unread.
  EXPECT_EQ(unreadStates, std::vector<bool>{true});
  EXPECT_EQ(service->credentials()->token, "token-2");

  // Equality covers all fields. The stored "one" came back with an empty slug and no creation
  // time, while this one has "spring" and 10:00, so it enters as a third row.
  receive({push("one", "2026-01-02T10:00:00.000Z", "spring")});
  EXPECT_EQ(listedSubjects().size(), 3u) << "a re-delivered push message differs from its stored model";
}

TEST_F(NotificationInteractorTest, EachUserSeesOnlyTheirOwnMessages) {
  signIn(kJo);
  receive({push("for jo", "2026-01-02T10:00:00.000Z")});
  signIn(kAnn);
  EXPECT_TRUE(listedSubjects().empty());
  EXPECT_FALSE(unreadStates.back());
  EXPECT_EQ(service->credentials()->username, "ann");
  // Ann is signed in, so marking read must leave Jo's row with its flag still false.
  interactor->markAllRead();
  EXPECT_EQ(stored(), (std::vector<std::pair<std::string, bool>>{{"jo/for jo", false}}));
}

TEST_F(NotificationInteractorTest, MarkingReadWithoutUserTouchesNothing) {
  interactor->markAllRead();
  EXPECT_TRUE(unreadStates.empty());
}

TEST_F(NotificationInteractorTest, TheTunnelRestartsPushOnlyWhenItGoesUpOrDown) {
  signIn(kJo);
  struct Step {
    bool connected;
    bool restarts;
  };
  // The service forgets its credentials before each step, so every restart
  // shows as a new socket.
  const Step steps[] = {{false, false}, {true, true}, {true, false}, {false, true}, {false, false}, {true, true}};
  int index = 0;
  for (const auto& step : steps) {
    service->stop();
    const auto before = sockets.sockets.size();
    tunnel.emit(step.connected);
    // The sockets are counted before the clock runs, so the restart has to happen within emit
    // itself and not in work queued for later.
    EXPECT_EQ(sockets.sockets.size() - before, step.restarts ? 1u : 0u) << "step " << index++;
    clock.runUntilIdle();
  }
}

TEST_F(NotificationInteractorTest, WithoutSessionNothingIsObserved) {
  // The connection source is an empty std::function, which throws when called, so this also proves
  // that it is left alone when there is no session.
  auto lonely = NotificationInteractor::make(nullptr, nullptr, filter(), nullptr, service);
  lonely->markAllRead();
  service->didReceive({push("x", "")});
  EXPECT_TRUE(lonely->notifications().empty());
}

}  // namespace
}  // namespace vessora
