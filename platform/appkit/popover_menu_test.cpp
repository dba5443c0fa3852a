#include <gtest/gtest.h>

#include "platform/appkit/menu.h"
#include "platform/appkit/popover.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/view_controller.h"

namespace vessora::appkit {
namespace {

class PopoverMenuTest : public test::AppKitTest {
 protected:
  ~PopoverMenuTest() override { StatusBar::system().reset(); }
};

TEST_F(PopoverMenuTest, TransientPopoverOpensBelowItsAnchorAndClosesOnAnOutsideClick) {
  auto host = shownWindow({100, 300, 400, 300});
  auto anchor = make<View>(Rect{50, 250, 40, 20});
  host->contentView()->addSubview(anchor);
  auto popover = make<Popover>();
  auto content = make<ViewController>();
  popover->setContentViewController(content);
  popover->setContentSize({300, 400 - 300 + 100});
  popover->setBehavior(PopoverBehavior::transient);

  popover->show(anchor->bounds(), anchor, RectEdge::minY);
  ASSERT_TRUE(popover->isShown());
  auto window = popover->window();
  // Centred under the anchor: anchor in screen is (150, 550, 40, 20).
  EXPECT_EQ(window->frame(), (Rect{170 - 150, 550 - 200, 300, 200}));
  EXPECT_TRUE(window->isKeyWindow());
  host->setFrameOrigin({110, 300});
  EXPECT_EQ(window->frame().origin.x, 30) << "it follows the anchor's window";

  // A click inside the popover keeps it open; one in the host closes it and
  // still reaches the host.
  send(window, EventType::leftMouseDown, {10, 10});
  EXPECT_TRUE(popover->isShown());
  send(host, EventType::leftMouseDown, {300, 10});
  EXPECT_FALSE(popover->isShown());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(host->isKeyWindow());

  // Application-defined: only `close` ends it; transient also closes when
  // the application resigns active.
  popover->setBehavior(PopoverBehavior::applicationDefined);
  popover->show(anchor->bounds(), anchor, RectEdge::minY);
  send(host, EventType::leftMouseDown, {300, 10});
  EXPECT_TRUE(popover->isShown());
  popover->close();
  popover->setBehavior(PopoverBehavior::transient);
  popover->show(anchor->bounds(), anchor, RectEdge::minY);
  Application::shared().deactivate();
  EXPECT_FALSE(popover->isShown());
}

// Fills the menu before each opening, as the status item's controller does.
class Filler : public MenuDelegate {
 public:
  std::optional<int> numberOfItems(Menu&) override { return static_cast<int>(titles.size()); }
  bool updateItem(Menu& menu, const std::shared_ptr<MenuItem>& item, int index, bool) override {
    const std::string& title = titles[static_cast<size_t>(index)];
    if (title == "-") {
      menu.removeItemAt(index);
      menu.insertItem(MenuItem::separatorItem(), index);
      return true;
    }
    item->setTitle(title);
    item->setTag(index);
    item->setAction(enabled[static_cast<size_t>(index)] ? "menuItemHandler" : "");
    item->setTarget(target);
    return true;
  }
  void menuWillOpen(Menu&) override { ++opened; }
  std::vector<std::string> titles{"Connect", "Disconnect", "-", "Options"};
  std::vector<bool> enabled{true, false, true, true};
  std::weak_ptr<Responder> target;
  int opened = 0;
};

// Those watching hear each move into or out of a tray, once, and nothing
// once they let go; another item's moves are not theirs.
TEST_F(PopoverMenuTest, StatusItemTellsItsTrayChangesWhileWatched) {
  auto item = StatusBar::system().statusItem(StatusItem::squareLength);
  auto other = StatusBar::system().statusItem(StatusItem::squareLength);
  int heard = 0;
  auto watch = item->observeInTray([&] { ++heard; });
  item->setInTray(false);
  item->setInTray(false);
  other->setInTray(false);
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(item->isInTray());
  item->setInTray(true);
  EXPECT_EQ(heard, 2);
  watch.reset();
  item->setInTray(false);
  EXPECT_EQ(heard, 2);
}

TEST_F(PopoverMenuTest, StatusItemMenuIsUpdatedBeforeEveryOpening) {
  auto item = StatusBar::system().statusItem(StatusItem::squareLength);
  auto menu = make<Menu>();
  auto filler = std::make_shared<Filler>();
  auto target = make<test::ActionRecorder>();
  target->handle("menuItemHandler");
  filler->target = target;
  menu->setDelegate(filler);
  item->setMenu(menu);
  // The item sits at the top of the screen.
  EXPECT_EQ(item->window()->frame().maxY(), Screen::main().frame().maxY());

  for (int round = 0; round < 2; ++round) {
    send(item->window(), EventType::leftMouseDown, {5, 5});
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->numberOfItems(), 4);
    EXPECT_TRUE(menu->itemAt(2)->isSeparatorItem());
    EXPECT_TRUE(menu->itemAt(0)->isEnabled());
    EXPECT_FALSE(menu->itemAt(1)->isEnabled()) << "no action, so auto-enabling disables it";
    menu->cancelTracking();
  }
  EXPECT_EQ(filler->opened, 2);

  filler->enabled[1] = true;
  send(item->window(), EventType::leftMouseDown, {5, 5});
  EXPECT_TRUE(menu->itemAt(1)->isEnabled());
  EXPECT_TRUE(menu->performActionForItem(3));
  EXPECT_FALSE(menu->isOpen());
  ASSERT_EQ(target->senders.size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<MenuItem>(target->senders[0])->tag(), 3);
  EXPECT_FALSE(menu->performActionForItem(2)) << "a separator does nothing";

  // Without a menu the button sends its own action.
  item->setMenu(nullptr);
  test::ActionLog log;
  item->button()->setOnAction(log.action());
  click(item->window(), {5, 5});
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<Object>>{item->button()});
}

}  // namespace
}  // namespace vessora::appkit
