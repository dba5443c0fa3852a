#include "app/launcher_notice.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/dispatch/main_run_loop.h"
#include "platform/system/distributed_notification_center.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/session_bus_name.h"

namespace vessora {
namespace {

// The launcher is found by its name on the (private) session bus: without
// an owner of that name no notice goes out, with one exactly one does.
TEST(LauncherNoticeTest, TheNoticeGoesOutOnlyWhileTheLauncherOwnsItsBusName) {
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  ASSERT_TRUE(center) << center.error().description();
  int heard = 0;
  ASSERT_TRUE((*center)->addObserver(system::kApplicationStartedNotification, [&] { ++heard; }));

  tellLauncherApplicationStarted();
  {
    auto launcher = system::SessionBusName::claim(std::string(system::kLauncherIdentifier), {});
    ASSERT_TRUE(launcher) << launcher.error().description();
    tellLauncherApplicationStarted();
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return heard > 0; }));
  }
  // The first call's notice, had it been sent, would have reached the bus
  // before the second one; give a stray one time to arrive all the same.
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(heard, 1);
}

// Asked ahead, the answer is the bus's at the time of asking, and each
// notice goes by the question asked for it alone.
TEST(LauncherNoticeTest, AnAnswerAskedAheadServesTheNextNoticeOnly) {
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  ASSERT_TRUE(center) << center.error().description();
  int heard = 0;
  ASSERT_TRUE((*center)->addObserver(system::kApplicationStartedNotification, [&] { ++heard; }));
  {
    auto launcher = system::SessionBusName::claim(std::string(system::kLauncherIdentifier), {});
    ASSERT_TRUE(launcher) << launcher.error().description();
    askWhetherLauncherRuns();
    tellLauncherApplicationStarted();
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return heard > 0; }));
  }
  askWhetherLauncherRuns();
  tellLauncherApplicationStarted();
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace vessora
