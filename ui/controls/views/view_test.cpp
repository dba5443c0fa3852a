/*
 * Checks the base view through small subclasses that record what reaches them. Recording notes the
 * order of its hooks and hover changes, while ClickSink, placed as its parent, counts the clicks
 * that the view does not use itself. The click tests switch on the hand cursor and the actions one
 * at a time, so each step shows which of them changed the outcome.
 */
#include "ui/controls/views/view.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

class Recording : public View {
 public:
  using View::View;
  std::vector<std::string> calls;

 protected:
  void setupViews() override { calls.push_back("views"); }
  void setupConstraints() override { calls.push_back("constraints"); }
  void hoverChanged(bool inside) override { calls.push_back(inside ? "in" : "out"); }
};

// Reads its own state in the hooks, as the list cells do with their styles.
class Styled : public View {
 public:
  // Set by Styled's own construction, which comes after that of its base. The hooks can read 3
  // here only if they run once the whole object is built.
  int rows = 3;
  std::vector<int> seen;

 protected:
  void setupViews() override { seen.push_back(rows); }
  void setupConstraints() override { seen.push_back(rows * 10); }
};

// Records the clicks that travel past the view.
class ClickSink : public appkit::View {
 public:
  using appkit::View::View;
  int clicks = 0;
  void mouseDown(const appkit::Event&) override { ++clicks; }
};

class KitViewTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<Recording> placed(const std::shared_ptr<appkit::Window>& window) {
    // The sink fills the 200 by 100 area and the view covers just a 50 by 50 corner of it, so a
    // click the view passes on arrives at the sink as its next responder.
    sink = appkit::make<ClickSink>(appkit::Rect{0, 0, 200, 100});
    window->contentView()->addSubview(sink);
    auto view = appkit::make<Recording>(appkit::Rect{0, 0, 50, 50});
    sink->addSubview(view);
    return view;
  }
  std::shared_ptr<ClickSink> sink;
};

TEST_F(KitViewTest, BuildsSubviewsThenConstraintsOnceWhenMade) {
  EXPECT_EQ(appkit::make<Recording>()->calls, (std::vector<std::string>{"views", "constraints"}));
  auto framed = appkit::make<Recording>(appkit::Rect{1, 2, 3, 4});
  EXPECT_EQ(framed->calls, (std::vector<std::string>{"views", "constraints"}));
  EXPECT_EQ(framed->frame(), (appkit::Rect{1, 2, 3, 4}));
  EXPECT_EQ(appkit::make<Styled>()->seen, (std::vector<int>{3, 30})) << "the hooks see the subclass's own state";
}

TEST_F(KitViewTest, HandCursorViewSendsItsActionOnClick) {
  auto window = shownWindow({0, 0, 200, 100});
  auto view = placed(window);
  appkit::test::ActionLog log;
  view->setOnAction(log.action());

  // The callback is already set, but without the hand cursor it is not sent.
  click(window, {10, 10});
  EXPECT_TRUE(log.senders.empty());
  EXPECT_EQ(sink->clicks, 1) << "without the hand cursor the click is passed on";
  EXPECT_EQ(window->cursorAt({10, 10}), appkit::Cursor::arrow);

  view->setUseHandCursor(true);
  EXPECT_EQ(window->cursorAt({10, 10}), appkit::Cursor::pointingHand);
  // The cursor rect is the view's bounds: (49, 49) is just inside, and x 60 lies beyond its 50
  // width.
  EXPECT_EQ(window->cursorAt({49, 49}), appkit::Cursor::pointingHand);
  EXPECT_EQ(window->cursorAt({60, 10}), appkit::Cursor::arrow);
  click(window, {10, 10});
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<appkit::Object>>{view});
  EXPECT_EQ(sink->clicks, 1) << "a click that sent the action goes no further";
}

TEST_F(KitViewTest, HandCursorClickWithANamedActionGoesUpTheResponderChain) {
  auto window = shownWindow({0, 0, 200, 100});
  auto view = placed(window);
  view->setUseHandCursor(true);
  std::vector<std::shared_ptr<appkit::Object>> senders;
  // The handler sits on the window, above both the view and the sink, so the named action has to
  // climb the chain to be answered.
  window->setActionHandler("open:", [&](const std::shared_ptr<appkit::Object>& sender) { senders.push_back(sender); });

  click(window, {10, 10});
  EXPECT_EQ(sink->clicks, 1) << "with no action the click is passed on";
  EXPECT_TRUE(senders.empty());

  view->setAction("open:");
  click(window, {10, 10});
  EXPECT_EQ(senders, std::vector<std::shared_ptr<appkit::Object>>{view});
  EXPECT_EQ(sink->clicks, 1);
}

TEST_F(KitViewTest, HoverIsReportedOnlyWhenEnabled) {
  auto window = shownWindow({0, 0, 200, 100});
  auto view = placed(window);
  // The empty rect is deliberate: with inVisibleRect the area follows the view's visible part and
  // the given rect is ignored.
  view->addTrackingArea(appkit::make<appkit::TrackingArea>(
      appkit::Rect{}, appkit::tracking::mouseEnteredAndExited | appkit::tracking::activeAlways |
                          appkit::tracking::inVisibleRect,
      view));
  // Drops the two entries the set-up hooks made, leaving only hover changes to compare.
  view->calls.clear();
  auto pass = [&] {
    send(window, appkit::EventType::mouseMoved, {10, 10});
    // The first move lands inside the 50 by 50 view and this one outside it, so each pass is one
    // entry and one exit.
    send(window, appkit::EventType::mouseMoved, {100, 80});
  };
  pass();
  EXPECT_TRUE(view->calls.empty());
  view->setHoverEnabled(true);
  pass();
  EXPECT_EQ(view->calls, (std::vector<std::string>{"in", "out"}));
}

}  // namespace
}  // namespace vessora
