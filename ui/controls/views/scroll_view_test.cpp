/*
 * Sends wheel events through the application to a list nested in a parent that counts the wheel
 * events reaching it. Each wheel test then looks at two results: how far the list's clip view has
 * moved, and whether the parent heard anything. The last test checks where the flipped clip view
 * places its document.
 */
#include "ui/controls/views/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "ui/controls/views/flipped_clip_view.h"

namespace vessora {
namespace {

using appkit::Rect;

// A parent that would hear a wheel event passed up to it.
class WheelSink : public appkit::View {
 public:
  using appkit::View::View;
  int wheels = 0;
  void scrollWheel(const appkit::Event&) override { ++wheels; }
};

class ScrollViewTest : public appkit::test::AppKitTest {
 protected:
  void SetUp() override {
    window = shownWindow({0, 0, 200, 100}, appkit::style::borderless);
    parent = appkit::make<WheelSink>(Rect{0, 0, 200, 100});
    window->contentView()->addSubview(parent);
    list = appkit::make<ScrollView>(Rect{0, 0, 200, 100});
    list->setContentView(appkit::make<FlippedClipView>());
    // At 300 high in a 100 high list, the document leaves 200 to scroll, so a wheel step of 40 is
    // not cut short.
    list->setDocumentView(appkit::make<appkit::View>(Rect{0, 0, 200, 300}));
    parent->addSubview(list);
    list->layoutSubtreeIfNeeded();
  }
  void wheel(double deltaY) {
    appkit::Application::shared().sendEvent(appkit::Event::scroll(window, {50, 50}, 0, deltaY));
  }

  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<WheelSink> parent;
  std::shared_ptr<ScrollView> list;
};

TEST_F(ScrollViewTest, WheelScrollsTheListWhileScrollingIsOn) {
  EXPECT_TRUE(list->isScrollingEnabled);
  wheel(-40);
  // The clip view is flipped, so scrolling down the list raises its origin: a delta of -40 moves y
  // from 0 to 40.
  EXPECT_EQ(list->contentView()->bounds().origin.y, 40);
  EXPECT_EQ(parent->wheels, 0);
}

TEST_F(ScrollViewTest, SwitchedOffWheelIsSwallowedNotPassedToTheParent) {
  list->isScrollingEnabled = false;
  wheel(-40);
  wheel(40);
  EXPECT_EQ(list->contentView()->bounds().origin.y, 0);
  EXPECT_EQ(parent->wheels, 0);
}

TEST_F(ScrollViewTest, FlippedClipStartsItsDocumentAtTheTopOverAClearBackground) {
  auto clip = appkit::make<FlippedClipView>();
  EXPECT_TRUE(clip->isFlipped()) << "flipped whatever its document";
  EXPECT_FALSE(clip->drawsBackground());
  // The document itself is not flipped, so its top edge is y 300 in its own coordinates; a null
  // target view means window coordinates.
  const double documentTop = list->documentView()->convertPointToView({0, 300}, nullptr).y;
  EXPECT_EQ(documentTop, 100) << "the document's top edge is the list's top edge";
}

}  // namespace
}  // namespace vessora
