/*
 * Checks the path from a wheel event through the application to the clip view's bounds origin and
 * on to the scroller, and the sizing of a document by constraints against its clip view. Both
 * tests put the clip view in before the document, since the document goes to whichever clip view
 * the scroll view holds at that moment.
 */
#include "platform/appkit/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora::appkit {
namespace {

class ScrollViewTest : public test::AppKitTest {};

// A clip view takes its flip from its document, and the plain documents here are not flipped, so
// the override is what makes y run down from the top.
class FlippedClip : public ClipView {
 public:
  bool isFlipped() const override { return true; }
};

class CountingScroller : public Scroller {
 public:
  void setDoubleValue(double v) override {
    Scroller::setDoubleValue(v);
    values.push_back(v);
  }
  std::vector<double> values;
};

TEST_F(ScrollViewTest, WheelScrollsAClampedDocumentAndMovesTheScroller) {
  auto w = shownWindow({0, 0, 200, 100}, style::borderless);
  auto scroll = make<ScrollView>(Rect{0, 0, 200, 100});
  scroll->setContentView(make<FlippedClip>());
  auto scroller = make<CountingScroller>();
  scroll->setHasVerticalScroller(true);
  scroll->setVerticalScroller(scroller);
  auto document = make<View>(Rect{0, 0, 200, 300});
  scroll->setDocumentView(document);
  w->contentView()->addSubview(scroll);
  scroll->layoutSubtreeIfNeeded();
  // 100 of the document's 300 points show, hence a third.
  EXPECT_DOUBLE_EQ(scroller->knobProportion(), 1.0 / 3);
  EXPECT_EQ(scroller->doubleValue(), 0);

  // Scrolling down (negative delta) reveals lower rows of the flipped clip.
  Application::shared().sendEvent(Event::scroll(w, {50, 50}, 0, -50));
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, 50);
  // The origin can travel 300 - 100 = 200, so 50 is a quarter of the way.
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 0.25);
  Application::shared().sendEvent(Event::scroll(w, {50, 50}, 0, -1000));
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, 200) << "clamped to the document";
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 1);
  // The document's last row is now at the bottom of the visible part.
  auto row = make<View>(Rect{0, 0, 200, 20});
  document->addSubview(row);
  // The document itself counts y upwards, so a row at its y 0 is its last one and lands on the
  // window's bottom edge.
  EXPECT_EQ(row->convertPointToView({0, 0}, nullptr), (Point{0, 0}));
  EXPECT_EQ(w->contentView()->hitTest({10, 10}), row);
}

TEST_F(ScrollViewTest, DocumentPinnedToTheClipByConstraints) {
  auto scroll = make<ScrollView>(Rect{0, 0, 120, 60});
  scroll->setContentView(make<FlippedClip>());
  auto document = make<View>();
  document->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->setDocumentView(document);
  auto clip = scroll->contentView();
  LayoutConstraint::activate({document->leadingAnchor().equalTo(clip->leadingAnchor()),
                              document->topAnchor().equalTo(clip->topAnchor()),
                              document->widthAnchor().equalTo(clip->widthAnchor()),
                              document->heightAnchor().equalToConstant(200)});
  scroll->layoutSubtreeIfNeeded();
  // The width follows the clip's 120, while the height of 200 may run past the visible 60.
  EXPECT_EQ(document->frame(), (Rect{0, 0, 120, 200}));
}

}  // namespace
}  // namespace vessora::appkit
