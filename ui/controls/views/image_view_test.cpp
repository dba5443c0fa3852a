/*
 * Drives an ImageView in a shown window through its separate roles: plain picture, icon button,
 * menu opener, window handle, and tracked or rounded image. Most checks send mouse events at the
 * image's centre and read an action log, whose senders tell which view acted. The image has an
 * action from the start, so an empty log means the action was held back, not that it was missing.
 */
#include "ui/controls/views/image_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/button.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

using appkit::EventType;
using appkit::Rect;

class ImageViewTest : public appkit::test::AppKitTest {
 protected:
  ImageViewTest() {
    window_->contentView()->addSubview(image_);
    image_->setOnAction(log_.action());
  }

  std::shared_ptr<appkit::Window> window_ = shownWindow({100, 100, 200, 100});
  // Covers x and y from 50 to 70 in the content view, so {60, 60} is its centre.
  std::shared_ptr<ImageView> image_ = appkit::make<ImageView>(Rect{50, 50, 20, 20});
  appkit::test::ActionLog log_;
};

TEST_F(ImageViewTest, PlainImageLetsClicksThroughToTheViewBeneath) {
  // The button shares the image's log, so the recorded sender shows which of the two got the
  // click.
  auto below = appkit::Button::withTitle("Beneath", log_.action());
  below->setFrame({40, 40, 40, 40});
  // Placed behind the image, which therefore has the first chance to take the click.
  window_->contentView()->addSubview(below, appkit::View::Ordering::below, image_);
  click(window_, {60, 60});
  EXPECT_EQ(log_.senders, std::vector<std::shared_ptr<appkit::Object>>{below});
  EXPECT_EQ(image_->imageScaling(), appkit::ImageScaling::proportionallyUpOrDown);
}

TEST_F(ImageViewTest, IconButtonSendsItsActionAndTakesClicksUpToFivePointsOutside) {
  image_->setUseHandCursor(true);
  image_->increaseHitArea = true;
  struct Case {
    appkit::Point at;
    bool hits;
  };
  // The enlarged area runs from 45 to 75 both ways, so 46 and 74 hit while 44 and 76 miss.
  for (auto [at, hits] : {Case{{60, 60}, true}, Case{{46, 60}, true}, Case{{74, 60}, true}, Case{{44, 60}, false},
                          Case{{60, 76}, false}}) {
    // Packs the point into one number for the failure message: {46, 60} reads 46060.
    SCOPED_TRACE(at.x * 1000 + at.y);
    EXPECT_EQ(window_->contentView()->hitTest(at) == image_, hits);
  }
  // Three points left of the frame, so this press counts only because of the margin.
  send(window_, EventType::leftMouseDown, {47, 60});
  EXPECT_EQ(log_.senders, std::vector<std::shared_ptr<appkit::Object>>{image_});
  EXPECT_EQ(window_->cursorAt({60, 60}), appkit::Cursor::pointingHand);
}

TEST_F(ImageViewTest, LeftClickMenuOpensInsteadOfSending) {
  image_->setUseHandCursor(true);
  image_->allowLeftClickMenu = true;
  auto menu = appkit::make<appkit::Menu>("More");
  menu->addItem(appkit::make<appkit::MenuItem>("Quit", "quit:", ""));
  image_->setMenu(menu);
  send(window_, EventType::leftMouseDown, {60, 60});
  EXPECT_EQ(appkit::Menu::openMenu(), menu);
  EXPECT_TRUE(log_.senders.empty());
  // The open menu is reached through a static call, so it is closed here to keep it from outliving
  // the test.
  menu->cancelTracking();
}

TEST_F(ImageViewTest, DragsItsWindowOnlyWhenExplicitlyUndocked) {
  image_->isWindowDragging = true;
  for (std::optional<bool> docked : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
    SCOPED_TRACE(docked ? (*docked ? "docked" : "undocked") : "unknown");
    image_->isDocked = docked;
    // Taken anew in each pass, so that a pass is judged only by its own drag.
    const auto before = window_->frame().origin;
    send(window_, EventType::leftMouseDown, {60, 60});
    send(window_, EventType::leftMouseDragged, {61, 61});
    send(window_, EventType::leftMouseDragged, {70, 65});
    send(window_, EventType::leftMouseUp, {70, 65});
    // Holds in all three passes: the hit test sets it without looking at the docked state, which
    // matters only once the drag begins.
    EXPECT_TRUE(image_->canBeDragged());
    // An empty optional does not equal false, so movement is expected in the last pass alone.
    EXPECT_EQ(window_->frame().origin != before, docked == false);
    // The hand cursor is off, and mouseDown returns before it gets to the action.
    EXPECT_TRUE(log_.senders.empty()) << "the press sends nothing";
  }
}

TEST_F(ImageViewTest, TrackerFollowsThePointerAndRoundImageFollowsTheWidth) {
  std::vector<bool> reports;
  image_->setMouseOverTracker([&](ImageView&, bool inside) { reports.push_back(inside); });
  ASSERT_EQ(image_->trackingAreas().size(), 1u);
  EXPECT_EQ(image_->trackingAreas().front()->options(), 0x81u);
  // One event serves both calls, as the handlers are called directly and not chosen by the event's
  // type.
  const auto entered = appkit::Event::mouse(EventType::mouseEntered, window_, {60, 60});
  image_->mouseEntered(entered);
  image_->mouseExited(entered);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  // An empty function counts as no tracker and takes the tracking area away.
  image_->setMouseOverTracker({});
  EXPECT_TRUE(image_->trackingAreas().empty());

  image_->roundImage = true;
  image_->setFrame({50, 50, 24, 24});
  // The radius is set during layout, so the new width of 24 yields 12 only after this call.
  image_->layout();
  EXPECT_EQ(image_->layer()->cornerRadius(), 12);
}

}  // namespace
}  // namespace vessora
