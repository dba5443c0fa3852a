/*
 * Checks what a session stores and what it publishes, against an in-memory keychain. Publications
 * wait on the main queue, so a test changes the session, runs the loop until it is idle and then
 * looks at what arrived. Checks made before the loop runs see only the immediate effects.
 */
#include "account/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/keychain/memory_backend.h"

namespace vessora {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so `backend` already exists. The destructor
  // unsets it again before the members go.
  SessionTest() { keychain::setBackend(backend); }
  ~SessionTest() override { keychain::setBackend(nullptr); }

  // Records every published value and whether it came on the main thread.
  void follow(Session& s) {
    s.sessionEmitter().subscribe([this](const std::optional<SessionRecord>& record) {
      published.push_back(record);
      // Once false it stays false, so a single delivery off the main thread fails the test at its
      // end.
      onMain = onMain && dispatch::isMainThread();
      return true;
    });
  }

  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  std::shared_ptr<KeychainStorage> storage = std::make_shared<KeychainStorage>();
  std::shared_ptr<Session> session = Session::make(storage);
  std::vector<std::optional<SessionRecord>> published;
  bool onMain = true;
};

// The two records differ in both epochs and both tokens, so a swapped order shows up in the
// comparison.
const SessionRecord first{"jo", "pw", 1, 100, 200, "token-1", "refresh-1"};
const SessionRecord second{"jo", "pw", 1, 300, 400, "token-2", "refresh-2"};

TEST_F(SessionTest, StoresTheRecordAndPublishesEachChangeLaterOnTheMainQueueInOrder) {
  follow(*session);
  ASSERT_TRUE(session->set(first));
  EXPECT_EQ(session->currentRecord(), first);
  EXPECT_EQ(storage->get(Session::recordKey), first.encode());
  EXPECT_TRUE(published.empty());  // never inside the call

  // Changes made off the main thread are published on it, in call order.
  std::thread([&] {
    // The thread is joined before the loop runs, so three publications are waiting by then:
    // `first`, `second` and the absent record.
    session->set(second);
    session->set(std::nullopt);
  }).join();
  dispatch::MainRunLoop::runUntilIdle();

  EXPECT_EQ(published, (std::vector<std::optional<SessionRecord>>{first, second, std::nullopt}));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(session->currentRecord());
  // Signing out overwrites the item with an empty value; it is never deleted.
  EXPECT_EQ(storage->getData(Session::recordKey), Data{});
}

TEST_F(SessionTest, SigningOutWithoutARecordStillEmptiesTheItemAndPublishesAbsent) {
  follow(*session);
  ASSERT_TRUE(session->set(std::nullopt));
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(published, (std::vector<std::optional<SessionRecord>>{std::nullopt}));
  EXPECT_EQ(storage->getData(Session::recordKey), Data{});
}

TEST_F(SessionTest, ARecordThatCannotBeEncodedChangesNothing) {
  follow(*session);
  ASSERT_TRUE(session->set(first));
  // The byte 0xff never occurs in valid UTF-8, so this username makes `encode` return nothing.
  EXPECT_FALSE(session->set(SessionRecord{"\xff", std::nullopt, 0, 0, 0, "t", "r"}));
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(session->currentRecord(), first);
  EXPECT_EQ(storage->get(Session::recordKey), first.encode());
  // The one publication is that of `first`; the refused record queued none.
  EXPECT_EQ(published.size(), 1u);
}

TEST_F(SessionTest, NothingIsPublishedForASessionThatIsGone) {
  int calls = 0;
  session->sessionEmitter().subscribe([&](const auto&) { return ++calls > 0; });
  session->set(first);
  // The fixture holds the only owning pointer, so the session is destroyed while its publication
  // is still queued.
  session.reset();
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST_F(SessionTest, TheSharedSessionIsAbsentUntilSet) {
  EXPECT_FALSE(Session::shared());
  Session::setShared(session);
  EXPECT_EQ(Session::shared(), session);
  // The shared session outlives a test, so it is cleared for those that run later in the same
  // process.
  Session::setShared(nullptr);
}

}  // namespace
}  // namespace vessora
