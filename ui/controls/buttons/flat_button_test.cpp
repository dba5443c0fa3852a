/*
 * Checks the placement arithmetic on its own, then a FlatButton's colours, clicks and layers. The
 * placement test is a plain table of positions and expected origins. The button tests share a
 * fixture that builds one 120 by 40 button with a highlight background, a white title and an
 * action log, and then send it mouse events by direct calls. The fixture sets no normal
 * background, so tests that need one set normal_ themselves.
 */
#include "ui/controls/buttons/flat_button.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/test_support.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "ui/controls/buttons/button_placement.h"

namespace vessora {
namespace {

using appkit::ControlState;
using appkit::ImagePosition;
using quartz::Color;

TEST(ButtonPlacement, ImageAndTitleOriginsByPositionAndHugging) {
  // 200 x 40 button, 20 x 10 image, 60 x 14 title, spacing 5.
  struct Case {
    ImagePosition position;
    bool hugs;
    appkit::Point image, title;
  };
  // Without hugging, image and title go to opposite edges, one spacing in: imageLeft puts the
  // image at 5 and the title at 200 - 60 - 5 = 135. With hugging they are centred as a group with
  // twice the spacing between them: 20 + 10 + 60 = 90 wide, so the image starts at (200 - 90) / 2
  // = 55 and the title at 55 + 20 + 10 = 85. The vertical rows work the same way, with y growing
  // downwards: hugging imageBelow takes 14 + 10 + 10 = 34 of 40, so the title is at 3 and the
  // image at 27.
  const Case cases[] = {
      {ImagePosition::noImage, false, {0, 0}, {70, 13}},
      {ImagePosition::imageOnly, false, {90, 15}, {0, 0}},
      {ImagePosition::imageOverlaps, true, {90, 15}, {70, 13}},
      {ImagePosition::imageLeft, false, {5, 15}, {135, 13}},
      {ImagePosition::imageLeft, true, {55, 15}, {85, 13}},
      {ImagePosition::imageLeading, true, {55, 15}, {85, 13}},
      {ImagePosition::imageRight, false, {175, 15}, {5, 13}},
      {ImagePosition::imageRight, true, {125, 15}, {55, 13}},
      {ImagePosition::imageTrailing, false, {175, 15}, {5, 13}},
      {ImagePosition::imageBelow, false, {90, 25}, {70, 5}},
      {ImagePosition::imageBelow, true, {90, 27}, {70, 3}},
      {ImagePosition::imageAbove, false, {90, 5}, {70, 21}},
      {ImagePosition::imageAbove, true, {90, 3}, {70, 23}},
  };
  for (const auto& c : cases) {
    // The last digit of the traced number is the hugging flag and the digits before it are the
    // position, which identifies the failing row.
    SCOPED_TRACE(static_cast<int>(c.position) * 10 + c.hugs);
    const ButtonPlacement p{c.position, c.hugs, 5, {200, 40}, {20, 10}, {60, 14}};
    EXPECT_EQ(p.imageOrigin(), c.image);
    EXPECT_EQ(p.titleOrigin(), c.title);
  }
}

class FlatButtonTest : public appkit::test::AppKitTest {
 protected:
  FlatButtonTest() {
    button_->setFont(quartz::Font::system(14));
    button_->setTitle("Log in");
    button_->setBackgroundHighlightColor(Color::rgb255(1, 1, 1));
    button_->setTitleNormalColor(Color::white());
    button_->setOnAction(log_.action());
  }
  static appkit::Event at(appkit::EventType type) { return appkit::Event::mouse(type, nullptr, {5, 5}); }
  std::optional<Color> background() const { return button_->layer()->backgroundColor(); }

  // Members are initialised before the constructor body runs, so the button and the log both exist
  // when the body connects them.
  std::shared_ptr<FlatButton> button_ = appkit::make<FlatButton>(appkit::Rect{0, 0, 120, 40});
  appkit::test::ActionLog log_;
  const Color normal_ = Color::rgb255(50, 60, 70);
};

TEST_F(FlatButtonTest, RedUntilAColourIsGivenThenTheNormalSetAtOnce) {
  auto fresh = appkit::make<FlatButton>(appkit::Rect{0, 0, 50, 20});
  EXPECT_EQ(fresh->layer()->backgroundColor(), Color::systemRed());
  EXPECT_TRUE(fresh->layer()->masksToBounds());
  fresh->setBackgroundNormalColor(normal_);
  EXPECT_EQ(fresh->layer()->backgroundColor(), normal_);
  // The layer already reports the new colour, so only the animation's starting value can show that
  // the change began from red.
  auto change = std::dynamic_pointer_cast<const quartz::BasicAnimation>(fresh->layer()->animation("backgroundColor"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->fromValue, quartz::Value(Color::systemRed()));
  fresh->setCornerRadius(6);
  EXPECT_EQ(fresh->layer()->cornerRadius(), 6);
}

TEST_F(FlatButtonTest, MomentaryPressShowsTheHighlightUntilReleaseThenSends) {
  button_->setMomentary(true);
  button_->setBackgroundNormalColor(normal_);
  button_->mouseDown(at(appkit::EventType::leftMouseDown));
  EXPECT_EQ(button_->state(), ControlState::on);
  EXPECT_EQ(background(), Color::rgb255(1, 1, 1));
  EXPECT_EQ(button_->titleLayer()->foregroundColor(), Color::white()) << "no highlight title colour: it stays";
  // The press alone sends nothing; the action waits for the release.
  EXPECT_TRUE(log_.senders.empty());
  button_->mouseUp(at(appkit::EventType::leftMouseUp));
  EXPECT_EQ(button_->state(), ControlState::off);
  EXPECT_EQ(background(), normal_);
  EXPECT_EQ(log_.senders, std::vector<std::shared_ptr<appkit::Object>>{button_});

  // Leaving between press and release cancels the click.
  button_->mouseDown(at(appkit::EventType::leftMouseDown));
  // The second press turned the button on. Leaving turns it off and ends the press, so the release
  // that follows adds no second sender.
  button_->mouseExited(at(appkit::EventType::mouseExited));
  button_->mouseUp(at(appkit::EventType::leftMouseUp));
  EXPECT_EQ(button_->state(), ControlState::off);
  EXPECT_EQ(log_.senders.size(), 1u);
}

TEST_F(FlatButtonTest, ToggleButtonAlternatesBetweenTheSets) {
  button_->setBackgroundNormalColor(normal_);
  std::vector<std::optional<Color>> seen;
  // Each press flips the state and the release leaves it alone, so three clicks give on, off, on.
  for (int click = 0; click < 3; ++click) {
    button_->mouseDown(at(appkit::EventType::leftMouseDown));
    button_->mouseUp(at(appkit::EventType::leftMouseUp));
    seen.push_back(background());
  }
  EXPECT_EQ(seen, (std::vector<std::optional<Color>>{Color::rgb255(1, 1, 1), normal_, Color::rgb255(1, 1, 1)}));
  EXPECT_EQ(log_.senders.size(), 3u);
  // The border colours are unset, so "backgroundColor" is the one key that can be on the button's
  // own layer.
  EXPECT_EQ(button_->layer()->animationKeys().size(), 1u) << "a new colour set removes the running animations";
}

TEST_F(FlatButtonTest, TitleLayerFollowsTitleAndFrameAndADisabledButtonIsNotHit) {
  auto text = button_->titleLayer();
  EXPECT_EQ(text->superlayer(), button_->layer());
  EXPECT_EQ(text->string(), "Log in");
  const auto size = quartz::measureText("Log in", quartz::Font::system(14));
  EXPECT_EQ(text->frame().origin.x, std::round((120 - size.width) / 2));
  // An empty title takes the layer out of the tree without discarding it, so the same object is
  // back in place once there is text again.
  button_->setTitle("");
  EXPECT_FALSE(text->superlayer());
  button_->setTitle("Sign up");
  EXPECT_EQ(text->superlayer(), button_->layer());

  auto image = quartz::Image::drawn({10, 10}, [](quartz::GraphicsContext& c) { c.fillRect({0, 0, 10, 10}); });
  button_->setImage(image);
  button_->setImagePosition(ImagePosition::imageLeft);
  const auto mask = button_->imageLayer()->mask();
  ASSERT_TRUE(mask);
  // Spacing is 0 by default, which puts the image at the left edge; vertically it is centred at
  // (40 - 10) / 2 = 15.
  EXPECT_EQ(mask->frame(), (appkit::Rect{0, 15, 10, 10}));
  button_->setFrame({0, 0, 200, 40});
  // Placing the image makes a new mask each time, so finding the same mask object proves that the
  // image was not laid out again.
  EXPECT_EQ(button_->imageLayer()->mask(), mask) << "a frame change leaves the image as it was";
  EXPECT_EQ(text->frame().origin.x, std::round(200 - quartz::measureText("Sign up", button_->font()).width))
      << "the title moves to the far side of the image, against the new width";

  auto window = shownWindow({0, 0, 300, 100});
  window->contentView()->addSubview(button_);
  // The enabled button is hit first, so the null result below can only come from disabling it.
  EXPECT_EQ(button_->hitTest({10, 10}), button_);
  button_->setEnabled(false);
  EXPECT_EQ(button_->hitTest({10, 10}), nullptr);
}

}  // namespace
}  // namespace vessora
