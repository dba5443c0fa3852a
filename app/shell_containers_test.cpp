/*
 * Sends show, undock and dock routes through a real coordinator and checks what the real
 * containers do with them. The first test follows the content through a full round of both styles,
 * the second checks placement when the screens differ in scale. Positions are compared with the
 * frame of the status item's own window, so no fixed screen coordinates are expected.
 */
#include "app/shell_containers.h"

#include <gtest/gtest.h>

#include "app/application_coordinator.h"
#include "app/shell_test_support.h"
#include "app/window/application_popover.h"
#include "app/window/application_window_controller.h"
#include "app/window/tray_icon_controller.h"
#include "app/window/test/window_test_support.h"
#include "foundation/support/constants.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"

namespace vessora {
namespace {

// The coordinator over the real containers and status item.
class ShellContainersTest : public testing::ShellWindowTest {
 protected:
  // Runs after the member initializers, so the containers and the host exist when the coordinator
  // is made from them.
  ShellContainersTest() {
    ApplicationCoordinator::Parts parts;
    parts.containers = containers;
    parts.host = host;
    coordinator = ApplicationCoordinator::make(parts);
  }

  // Must stay declared before the containers, whose initializer uses it.
  std::shared_ptr<TrayIconController> tray = TrayIconModuleBuilder::build(settings, Navigator());
  std::shared_ptr<ShellContainers> containers = std::make_shared<ShellContainers>(
      ApplicationPopover::make(windowContentWidth, windowContentHeight), nullptr, tray, settings);
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>(std::make_shared<std::vector<std::string>>());
  std::shared_ptr<ApplicationCoordinator> coordinator;
};

TEST_F(ShellContainersTest, DockUndockDockKeepsTheContentShowsItUnderTheItemAndAnnouncesOnceEach) {
  // Taken before the first move, to prove later that the same objects come back and not equal new
  // ones.
  const auto content = containers->popover()->controller();
  const auto stack = containers->stackManager();
  coordinator->navigate(Route::show);
  EXPECT_TRUE(containers->popover()->isShown());

  coordinator->navigate(Route::undock);
  ASSERT_TRUE(containers->window());
  EXPECT_FALSE(containers->popover());
  EXPECT_EQ(containers->window()->controller(), content);
  EXPECT_EQ(containers->stackManager(), stack);
  // Kept for the check after docking, when the containers no longer give access to a window.
  const auto window = containers->window()->window();
  ASSERT_TRUE(window->isVisible());
  // Centred under the status item's window, its top edge 30 points below
  // that window's centre, all in points.
  const auto item = tray->statusItem()->button()->window()->frame();
  EXPECT_DOUBLE_EQ(window->frame().midX(), item.midX());
  // With the item's centre at y 888 the window's top edge must be at 858, as y grows upwards.
  EXPECT_DOUBLE_EQ(window->frame().maxY(), item.midY() - 30.0);
  EXPECT_TRUE(tray->statusItem()->menu());  // undocked: the item carries its menu
  EXPECT_EQ(dockedEmissions, std::vector<bool>{false});

  coordinator->navigate(Route::undock);  // undocked already
  // A repeated undock must not announce again, so the list still holds its single false.
  EXPECT_EQ(dockedEmissions, std::vector<bool>{false});

  coordinator->navigate(Route::dock);
  ASSERT_TRUE(containers->popover());
  EXPECT_FALSE(containers->window());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(containers->popover()->controller(), content);
  EXPECT_TRUE(containers->popover()->isShown());
  EXPECT_EQ(containers->popover()->behavior(), appkit::PopoverBehavior::transient);
  EXPECT_FALSE(tray->statusItem()->menu());
  EXPECT_EQ(dockedEmissions, (std::vector<bool>{false, true}));
}

// A laptop's screen of two pixels per point and, to its right, a display
// of one on which the status item is clicked. Whatever screens the item and
// the window lie on, both containers are placed in points.
TEST_F(ShellContainersTest, OnMixedScreensBothContainersOpenUnderTheItemInPoints) {
  // The main screen and the added ones outlive a test, so the destructor puts them back even when
  // an ASSERT leaves the test early.
  struct Screens {
    Screens() { appkit::Screen::main().setBackingScaleFactor(2); }
    ~Screens() {
      appkit::Screen::removeAdded();
      appkit::Screen::main().setBackingScaleFactor(1);
    }
  } screens;
  // Starts at x 1440 and reaches 3360, with one pixel per point against the main screen's two.
  auto& external = appkit::Screen::add({1440, 0, 1920, 1080}, 1);
  const auto itemWindow = tray->statusItem()->button()->window();
  // Puts the item at x 2940 with its top edge at 1080, the upper edge of the added display.
  itemWindow->setFrameOrigin({1440 + 1500, 1080 - itemWindow->frame().height()});
  const auto item = itemWindow->frame();
  // The checks below mean something only if the item really lies on the added display.
  ASSERT_EQ(itemWindow->screen(), &external);

  coordinator->navigate(Route::show);
  const auto popover = containers->popover()->window();
  ASSERT_TRUE(popover && popover->isVisible());
  EXPECT_EQ(popover->screen(), &external);
  EXPECT_DOUBLE_EQ(popover->frame().midX(), item.midX());
  // The popover hangs below the item: its top edge may touch the item's lower edge but not pass
  // it.
  EXPECT_LE(popover->frame().maxY(), item.minY());

  coordinator->navigate(Route::undock);
  const auto window = containers->window()->window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->screen(), &external);
  EXPECT_DOUBLE_EQ(window->frame().midX(), item.midX());
  EXPECT_DOUBLE_EQ(window->frame().maxY(), item.midY() - 30.0);
}

}  // namespace
}  // namespace vessora
