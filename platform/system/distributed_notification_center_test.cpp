/*
 * Checks the notification centre over a real session bus: who hears a post, which names and
 * objects are refused, and what connecting reports with no bus to reach. The first two tests need
 * a running session bus, while the last points the environment at an empty folder. Handlers run on
 * the main queue, so the delivery test drives the main run loop itself.
 */
#include "platform/system/distributed_notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

using dispatch::MainRunLoop;

std::shared_ptr<DistributedNotificationCenter> connect() {
  auto center = DistributedNotificationCenter::connectToSessionBus();
  EXPECT_TRUE(center) << center.error().description();
  return center ? *center : nullptr;
}

// Two programs each have a connection of their own; here two centres stand
// in for them.
TEST(DistributedNotificationCenterTest, AnObserverHearsOnlyItsNameWithItsObjectOnTheMainQueue) {
  auto observing = connect();
  auto posting = connect();
  ASSERT_TRUE(observing && posting);

  std::vector<std::string> heard;
  const auto observe = [&](DistributedNotification notification, std::string label) {
    ASSERT_TRUE(observing->addObserver(notification, [&heard, label] {
      EXPECT_TRUE(dispatch::Queue::main().isCurrent());
      heard.push_back(label);
    }));
  };
  observe({"Started", "io.vessora.main.launcher"}, "started");
  observe({"Done", "io.vessora.main.launcher"}, "done");

  // One sender's signals arrive in the order it sent them, so once "done"
  // is heard every earlier notification has had its chance.
  for (const DistributedNotification& notification : {
           // The first two must not be heard: one has an object that is only a prefix of the
           // observed one, the other an unobserved name.
           DistributedNotification{"Started", "io.vessora.main"},
           DistributedNotification{"Other", "io.vessora.main.launcher"},
           DistributedNotification{"Started", "io.vessora.main.launcher"},
           DistributedNotification{"Done", "io.vessora.main.launcher"},
       }) {
    ASSERT_TRUE(posting->post(notification)) << notification.name << " " << notification.object;
  }
  // Waits for the last label, not for two labels, so an extra one shows in the comparison below.
  // back() needs an element, hence empty() first.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !heard.empty() && heard.back() == "done"; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"started", "done"}));
}

TEST(DistributedNotificationCenterTest, RefusesWhatTheBusCannotCarry) {
  auto center = connect();
  ASSERT_TRUE(center);
  const DistributedNotification cases[] = {
      {"", "io.vessora.main"},          {"1Started", "io.vessora.main"}, {"Sta-rted", "io.vessora.main"},
      {"Started", ""},                  {"Started", ".io.vessora"},      {"Started", "io..vessora"},
      {"Started", "io.vessora.main."},  {"Started", "io/vessora"},       {"Started", "io.vessora-main"},
  };
  for (const auto& notification : cases) {
    // Each of the nine pairs has one bad part and is tried both ways, which makes 18 refusals.
    for (const auto& result : {center->post(notification), center->addObserver(notification, [] {})}) {
      ASSERT_TRUE(result.isFailure()) << notification.name << " " << notification.object;
      EXPECT_TRUE(result.error().is(DistributedNotificationError::invalidNotification));
    }
  }
}

TEST(DistributedNotificationCenterTest, WithoutASessionBusConnectingFailsClearly) {
  vessora::testing::TempFolder folder;
  // Either variable can lead to a bus: the address directly, the runtime folder through its socket
  // named bus. The folder is declared first so that it outlives both settings.
  vessora::testing::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "bus").string());
  vessora::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
  const auto center = DistributedNotificationCenter::connectToSessionBus();
  ASSERT_TRUE(center.isFailure());
  EXPECT_TRUE(center.error().is(DistributedNotificationError::noSessionBus));
  EXPECT_NE(center.error().description().find("session bus"), std::string::npos);
}

}  // namespace
}  // namespace vessora::system
