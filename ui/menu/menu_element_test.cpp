/*
 * Exercises one menu row at a time: the way a click travels, the title colour in each state, the
 * order of the parts, and what a disabled or hosting row keeps. The fixture builds rows from one
 * shared style object, so a test changes the style first and then makes the row. The item's action
 * and the delegate write to the same event list, which lets their order be compared. Delayed work
 * runs when a test advances the clock.
 */
#include "ui/menu/menu_element.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

using quartz::Color;

// The two fields are switches for the tests: a row made after a change is built to the new values.
struct Styled : MenuConfiguration {
  bool checks = true;
  Alignment images = Alignment::left;
  bool showsCheckmark() const override { return checks; }
  Alignment imageAlignment() const override { return images; }
  double checkmarkSize() const override { return 12; }
  // Every colour a row can take is different, so a row that shows the wrong
  // one for its state fails the check.
  Color hoverColor() const override { return Color::rgb255(10, 20, 30); }
  Color itemTextColor() const override { return Color::rgb255(40, 50, 60); }
  Color selectedItemTextColor() const override { return Color::rgb255(70, 80, 90); }
  Color imageTintColor() const override { return Color::rgb255(100, 110, 120); }
  Color selectedImageTintColor() const override { return Color::rgb255(130, 140, 150); }
};

struct Recorder : MenuElementDelegate {
  void menuElementClicked(MenuElement&) override { events->push_back("delegate"); }
  // Set by row() before any click; the callback dereferences it without a null check.
  std::vector<std::string>* events = nullptr;
};

class MenuElementTest : public appkit::test::AppKitTest {
 protected:
  // The action captures the fixture and the style is shared, so each row reports into the same
  // events_. The image is an empty 10 by 10 drawing, enough to give the row an image view.
  std::shared_ptr<MenuElement> row(bool selected, bool enabled = true) {
    WindowMenuItem item;
    item.title = "OpenVPN";
    item.isEnabled = enabled;
    item.image = quartz::Image::drawn({10, 10}, [](quartz::GraphicsContext&) {}, true);
    item.action = [this] { events_.push_back("action"); };
    auto element = appkit::make<MenuElement>(item, selected, style_);
    recorder_->events = &events_;
    // The row keeps its delegate weakly, so recorder_ has to stay alive for reports to arrive.
    element->setDelegate(recorder_);
    return element;
  }
  // Moves the clock first and then runs what has fallen due by the new time.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }

  std::shared_ptr<Styled> style_ = std::make_shared<Styled>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::vector<std::string> events_;
};

TEST_F(MenuElementTest, ClickAnywhereOnTheRowRunsTheActionThenTellsTheDelegate) {
  auto window = shownWindow({0, 0, 200, 100});
  auto element = row(false);
  window->contentView()->addSubview(element);
  // Without this the row's initial frame would turn into constraints that compete with the anchors
  // below. Only leading and top are pinned, so the width and height come from the row itself.
  element->setTranslatesAutoresizingMaskIntoConstraints(false);
  appkit::LayoutConstraint::activate({element->leadingAnchor().equalTo(window->contentView()->leadingAnchor()),
                                      element->topAnchor().equalTo(window->contentView()->topAnchor())});
  window->contentView()->layoutSubtreeIfNeeded();
  // Needs the layout above, as the title has no settled place before it. A null target view
  // converts to window coordinates, the ones click() is given.
  const auto title = element->titleLabel()->convertRectToView(element->titleLabel()->bounds(), nullptr);
  EXPECT_EQ(window->contentView()->hitTest({title.midX(), title.midY()}), element->clickControl())
      << "a click on the title goes to the hover surface";
  click(window, {title.midX(), title.midY()});
  EXPECT_TRUE(events_.empty()) << "the action waits for the highlight to clear";
  // Advancing by exactly the delay is enough to run the action.
  advance(Control::actionDelay);
  EXPECT_EQ(events_, (std::vector<std::string>{"action", "delegate"}));

  // This drops the reference that kept the delegate alive. Had it still been told, the last event
  // would be "delegate" and not "action".
  recorder_.reset();
  click(window, {title.midX(), title.midY()});
  advance(1);
  EXPECT_EQ(events_.back(), "action") << "with the delegate gone the action still runs";
  EXPECT_EQ(element->frame().size, (appkit::Size{100, 30}));
}

TEST_F(MenuElementTest, SelectedRowShowsItsCheckAtOnceAndReturnsToTheSelectedColourAfterHover) {
  auto element = row(true);
  ASSERT_TRUE(element->checkmark());
  // A full stroke with no animation attached means the check is complete from the start and is not
  // being drawn in.
  EXPECT_EQ(element->checkmark()->checkmarkLayer()->strokeEnd(), 1);
  EXPECT_TRUE(element->checkmark()->checkmarkLayer()->animationKeys().empty());
  EXPECT_EQ(element->titleLabel()->textColor(), style_->selectedItemTextColor());
  element->clickControl()->hover(true);
  element->clickControl()->hover(false);
  EXPECT_EQ(element->titleLabel()->textColor(), style_->selectedImageTintColor());

  // An unselected row goes from 40, 50, 60 to 70, 80, 90 under the pointer and back again.
  auto plain = row(false);
  EXPECT_EQ(plain->checkmark()->checkmarkLayer()->strokeEnd(), 0);
  EXPECT_EQ(plain->titleLabel()->textColor(), style_->itemTextColor());
  plain->clickControl()->hover(true);
  EXPECT_EQ(plain->titleLabel()->textColor(), style_->selectedItemTextColor());
  plain->clickControl()->hover(false);
  EXPECT_EQ(plain->titleLabel()->textColor(), style_->itemTextColor());
}

TEST_F(MenuElementTest, ImageAlignmentOrdersTheRowAndWithoutChecksNothingIsSelectedStyled) {
  auto left = row(false)->contentOrder();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<appkit::ImageView>(left[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<CheckmarkView>(left[2]));
  // The row behind left was already built, so this affects the next one, whose order is the
  // reverse: checkmark, title, image.
  style_->images = Alignment::right;
  auto right = row(false)->contentOrder();
  EXPECT_TRUE(std::dynamic_pointer_cast<CheckmarkView>(right[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<appkit::TextField>(right[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<appkit::ImageView>(right[2]));

  style_->checks = false;
  // Asked to be selected, but with checks off the row has no checkmark and its title starts in the
  // ordinary colour.
  auto unchecked = row(true);
  EXPECT_FALSE(unchecked->checkmark());
  EXPECT_EQ(unchecked->titleLabel()->textColor(), style_->itemTextColor());
  unchecked->clickControl()->hover(false);
  EXPECT_EQ(unchecked->titleLabel()->textColor(), style_->selectedImageTintColor()) << "still treated as selected";
}

TEST_F(MenuElementTest, DisabledRowsAndCustomViews) {
  auto disabled = row(false, false);
  EXPECT_EQ(disabled->alphaValue(), 0.5);
  EXPECT_FALSE(disabled->clickControl()->isEnabled());

  WindowMenuItem custom;
  custom.isEnabled = false;
  // Having its own view is what makes this a hosting row: that view is the sole subview, and the
  // hover surface and checkmark stay null. Dimming to 0.5 still applies because it belongs to the
  // row as a whole.
  custom.customView = appkit::make<appkit::View>();
  auto hosting = appkit::make<MenuElement>(custom, false, style_);
  EXPECT_EQ(hosting->subviews(), std::vector<appkit::ViewPtr>{custom.customView});
  EXPECT_FALSE(hosting->clickControl());
  EXPECT_FALSE(hosting->checkmark());
  EXPECT_EQ(hosting->alphaValue(), 0.5);
}

}  // namespace
}  // namespace vessora
