#include "ui/controls/windows/user_interaction_pausable_window.h"

#include <gtest/gtest.h>

#include "platform/appkit/menu.h"
#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

using appkit::Rect;

class UserInteractionPausableWindowTest : public appkit::test::AppKitTest {};

// Both windows get a handler for the toolbar command and one for another
// command; only the plain window offers and performs the toolbar one.
TEST_F(UserInteractionPausableWindowTest, NeverOffersOrPerformsTheToolbarCommand) {
  const std::string toolbar(UserInteractionPausableWindow::toggleToolbarShownAction);
  struct Row {
    std::shared_ptr<appkit::Window> window;
    bool toolbarOffered;
  };
  const Row rows[] = {
      {appkit::make<appkit::Window>(Rect{0, 0, 200, 100}, appkit::style::titled), true},
      {appkit::make<UserInteractionPausableWindow>(Rect{0, 0, 200, 100}, appkit::style::titled), false},
  };
  // Outlives both windows' handlers.
  std::vector<std::string> performed;
  for (const auto& row : rows) {
    performed.clear();
    for (const std::string& action : {toolbar, std::string("performClose:")}) {
      row.window->setActionHandler(action, [&performed, action](const auto&) { performed.push_back(action); });
    }
    row.window->makeKeyAndOrderFront();

    auto menu = appkit::make<appkit::Menu>("View");
    auto showToolbar = appkit::make<appkit::MenuItem>("Show Toolbar", toolbar);
    auto close = appkit::make<appkit::MenuItem>("Close", "performClose:");
    menu->addItem(showToolbar);
    menu->addItem(close);
    menu->update();
    EXPECT_EQ(showToolbar->isEnabled(), row.toolbarOffered);
    EXPECT_TRUE(close->isEnabled());

    appkit::Application::shared().sendAction(toolbar, nullptr, nullptr);
    appkit::Application::shared().sendAction("performClose:", nullptr, nullptr);
    const std::vector<std::string> expected =
        row.toolbarOffered ? std::vector<std::string>{toolbar, "performClose:"} : std::vector<std::string>{"performClose:"};
    EXPECT_EQ(performed, expected);
    EXPECT_EQ(row.window->tryToPerform(toolbar, nullptr), row.toolbarOffered);
  }
}

// Borderless as the preferences window is, a click in it gives it the
// keyboard: its panes have fields to type in.
TEST_F(UserInteractionPausableWindowTest, AClickInItMakesItTheKeyWindow) {
  auto other = shownWindow({100, 100, 300, 200});
  ASSERT_TRUE(other->isKeyWindow());
  auto preferences = appkit::make<UserInteractionPausableWindow>(Rect{500, 100, 550, 520}, appkit::style::borderless);
  preferences->orderFront();
  send(preferences, appkit::EventType::leftMouseDown, {100, 100});
  EXPECT_TRUE(preferences->isKeyWindow());
  EXPECT_FALSE(other->isKeyWindow());
}

}  // namespace
}  // namespace vessora
