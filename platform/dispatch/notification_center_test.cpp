/*
 * Covers how a notification center filters, removes and delivers, with a fresh center in each test
 * so that no observer carries over. Observers without a queue are called inside the post, so their
 * results can be checked right after it. Those on the main queue are called only when the test
 * pumps the run loop, which lets a test act between the post and the delivery.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {
namespace {

TEST(NotificationCenterTest, ObserverFilteredByObjectIgnoresOtherObjects) {
  NotificationCenter center;
  auto mine = std::make_shared<int>(1);
  auto other = std::make_shared<int>(1);  // equal value, different object
  std::vector<int> received;
  auto token = center.addObserver("changed", mine.get(), nullptr, [&](const Notification& n) {
    received.push_back(std::any_cast<int>(n.userInfo.at("n")));
  });

  center.post("changed", other, {{"n", 1}});
  center.post("changed", mine, {{"n", 2}});
  center.post("other", mine, {{"n", 3}});
  // Of the three posts, the first fails on the object and the third on the name, which leaves the
  // 2.
  EXPECT_EQ(received, std::vector<int>{2});
  center.removeObserver(token);
}

TEST(NotificationCenterTest, ObserverWithoutNameOrObjectSeesEverything) {
  NotificationCenter center;
  std::vector<std::string> names;
  auto token = center.addObserver("", nullptr, nullptr, [&](const Notification& n) { names.push_back(n.name); });
  center.post("a");
  // The first post had no object and this one has; an observer that named none must get both.
  center.post("b", std::make_shared<int>(0));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  center.removeObserver(token);
}

// A poster asks before making a costly notice: the answer must match what a
// post would reach, or a listener would miss a notice.
TEST(NotificationCenterTest, IsObservedAnswersAsAPostWouldReach) {
  NotificationCenter center;
  int mine = 0, other = 0;
  EXPECT_FALSE(center.isObserved("changed", &mine));

  auto byObject = center.addObserver("changed", &mine, nullptr, [](const Notification&) {});
  struct Case {
    const char* name;
    const void* object;
    bool observed;
  } cases[] = {{"changed", &mine, true}, {"changed", &other, false}, {"other", &mine, false},
               {"changed", nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(center.isObserved(c.name, c.object), c.observed) << c.name;

  // Naming no object makes "changed" from `other` observed, which the table above had as false.
  auto byName = center.addObserver("changed", nullptr, nullptr, [](const Notification&) {});
  EXPECT_TRUE(center.isObserved("changed", &other));
  auto everything = center.addObserver("", nullptr, nullptr, [](const Notification&) {});
  // Nobody asked for "other" by name, so this can only be answered by the observer with the empty
  // name.
  EXPECT_TRUE(center.isObserved("other", &other));

  for (auto* token : {&byObject, &byName, &everything}) center.removeObserver(*token);
  EXPECT_FALSE(center.isObserved("changed", &mine));
}

TEST(NotificationCenterTest, RemovedObserverReceivesNothingEvenIfAlreadyQueued) {
  NotificationCenter center;
  int received = 0;
  auto token = center.addObserver("ping", nullptr, &Queue::main(), [&](const Notification&) { ++received; });
  center.post("ping");
  MainRunLoop::runUntilIdle();
  EXPECT_EQ(received, 1);

  center.post("ping");  // on its way to the main queue
  center.removeObserver(token);
  EXPECT_FALSE(token);
  center.post("ping");
  MainRunLoop::runUntilIdle();
  // Still 1: the delivery queued before the removal was skipped when it ran, and the post after it
  // matched no observer.
  EXPECT_EQ(received, 1);
}

TEST(NotificationCenterTest, ObserverWithAQueueIsCalledThereLater) {
  NotificationCenter center;
  bool onMain = false;
  bool called = false;
  auto token = center.addObserver("x", nullptr, &Queue::main(), [&](const Notification&) {
    called = true;
    onMain = isMainThread();
  });
  std::thread poster([&] { center.post("x"); });
  // After the join the post is complete, yet the handler has not run, because nothing has pumped
  // the main queue. The handler runs on this thread, so plain bools are enough.
  poster.join();
  EXPECT_FALSE(called);
  MainRunLoop::runUntilIdle();
  EXPECT_TRUE(called);
  EXPECT_TRUE(onMain);
  center.removeObserver(token);
}

}  // namespace
}  // namespace vessora::dispatch
