/*
 * Calls the coordinator's output methods by hand, without starting a check, over a plain stack
 * that begins with one screen, and records the routes it asks for.
 */
#include "app/hive_coordinator.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "ui/navigation/plain_stack.h"

namespace vessora {
namespace {

using testing::PlainStack;

class HiveCoordinatorTest : public ::testing::Test {
 protected:
  // Tests run this clock until idle before they read posted, so a route delivered late is seen
  // too.
  dispatch::ManualClockScope time;
  std::vector<std::string> posted;
  std::shared_ptr<PlainStack> stack = std::make_shared<PlainStack>();
  std::shared_ptr<HiveCoordinator> coordinator = HiveCoordinator::make(
      stack, {}, Navigator([this](const Route& route) { posted.push_back(route.description()); }));
};

TEST_F(HiveCoordinatorTest, TakesOnlyTheHelperRoute) {
  EXPECT_TRUE(coordinator->canHandle(Route::hive(Route::Hive::install)));
  EXPECT_FALSE(coordinator->canHandle(Route::killSwitch(Route::Killswitch::prepare)));
  EXPECT_FALSE(coordinator->canHandle(Route::show));
}

TEST_F(HiveCoordinatorTest, OneWaitScreenThenTheKillSwitchWhenBackAtTheFirstScreen) {
  coordinator->showWaitScreen();
  coordinator->showWaitScreen();
  // The first screen plus one wait screen: the second call added nothing.
  EXPECT_EQ(stack->controllers.size(), 2u);
  coordinator->hiveCheckCompleted();
  EXPECT_EQ(stack->controllers.size(), 1u);
  EXPECT_EQ(coordinator->viewController(), nullptr);
  time.runUntilIdle();
  EXPECT_EQ(posted, std::vector<std::string>{"killSwitch(prepare)"});
}

TEST_F(HiveCoordinatorTest, OverAnotherScreenTheUserStaysThere) {
  // With this second screen the count goes 2, 3 and back to 2, never down to the 1 that would ask
  // for the kill switch.
  stack->push(appkit::make<appkit::ViewController>(), false);
  coordinator->showWaitScreen();
  coordinator->hiveCheckCompleted();
  time.runUntilIdle();
  EXPECT_EQ(stack->controllers.size(), 2u);
  EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace vessora
