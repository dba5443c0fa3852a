/*
 * Exercises the kit's View through a subclass that logs the hooks it receives. The tests cover the
 * order of the setup hooks, clicks that send an action once the hand cursor is on, and hover
 * reports that have to be enabled first.
 */
#include "ui/controls/view.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

// Both setup hooks are expected in the log right after make, so they must run once the object is
// complete: a virtual call from a base constructor would not reach these overrides.
class Recording : public View {
 public:
  using View::View;
  std::vector<std::string> calls;

 protected:
  void setupViews() override { calls.push_back("views"); }
  void setupConstraints() override { calls.push_back("constraints"); }
  void hoverChanged(bool inside) override { calls.push_back(inside ? "in" : "out"); }
};

class KitViewTest : public appkit::test::AppKitTest {};

TEST_F(KitViewTest, BuildsSubviewsThenConstraintsWhenMade) {
  EXPECT_EQ(appkit::make<Recording>()->calls, (std::vector<std::string>{"views", "constraints"}));
  auto framed = appkit::make<Recording>(appkit::Rect{1, 2, 3, 4});
  EXPECT_EQ(framed->calls.size(), 2u);
  EXPECT_EQ(framed->frame(), (appkit::Rect{1, 2, 3, 4}));
}

TEST_F(KitViewTest, HandCursorViewSendsItsActionOnClick) {
  auto window = shownWindow({0, 0, 200, 100});
  auto view = appkit::make<Recording>(appkit::Rect{0, 0, 50, 50});
  window->contentView()->addSubview(view);
  auto target = appkit::make<appkit::test::ActionRecorder>();
  target->handle("open:");
  view->setTarget(target);
  view->setAction("open:");

  click(window, {10, 10});
  EXPECT_TRUE(target->received.empty()) << "without the hand cursor the click is passed on";
  EXPECT_EQ(window->cursorAt({10, 10}), appkit::Cursor::arrow);

  view->setUseHandCursor(true);
  EXPECT_EQ(window->cursorAt({10, 10}), appkit::Cursor::pointingHand);
  click(window, {10, 10});
  // A single entry also proves that the earlier click, made without the hand cursor, was not
  // delivered late.
  EXPECT_EQ(target->received, std::vector<appkit::Action>{"open:"});
  EXPECT_EQ(target->senders.front(), view);
}

TEST_F(KitViewTest, HoverIsReportedOnlyWhenEnabled) {
  auto view = appkit::make<Recording>();
  // Drops the two setup entries, leaving only hover reports to compare.
  view->calls.clear();
  const auto event = appkit::Event::mouse(appkit::EventType::mouseEntered, nullptr, {});
  // Hover is still off here, so this entry must leave no trace in the log.
  view->mouseEntered(event);
  view->setHoverEnabled(true);
  view->mouseEntered(event);
  view->mouseExited(event);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"in", "out"}));
}

}  // namespace
}  // namespace vessora
