/*
 * Checks how a radio button is drawn, how its fades run and how a container keeps one button on.
 * Layer values, attached animations and presentation layers are read directly, and a test clock is
 * advanced to look into a fade partway. The container tests click in a shown window, record what
 * the delegate hears, and release either side to see that nothing else holds it.
 */
#include "ui/controls/buttons/radio_button.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/animation.h"
#include "ui/controls/buttons/radio_button_container.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;
using RadioButtons = std::vector<std::shared_ptr<RadioButton>>;

class Recorder : public RadioButtonDelegate {
 public:
  // True marks a selection, so the list shows the order in which the delegate was told.
  void didSelect(RadioButton& button) override { calls.push_back({&button, true}); }
  void didDeselect(RadioButton& button) override { calls.push_back({&button, false}); }
  std::vector<std::pair<RadioButton*, bool>> calls;
};

// The opacity animation attached under "opacity", or null.
std::shared_ptr<const quartz::BasicAnimation> fadeOf(const quartz::Layer& layer, const std::string& key = "opacity") {
  // Passing fillColor reads the back circle's recolouring instead. The cast gives null when the
  // animation is missing or of another kind.
  return std::dynamic_pointer_cast<const quartz::BasicAnimation>(layer.animation(key));
}

// The largest distance of the path's points from `center`.
double radiusOf(const quartz::Path& path, appkit::Point center) {
  double radius = 0;
  for (const auto& e : path.elements()) {
    if (e.type == quartz::Path::Element::Type::closeSubpath) continue;
    // A curve ends at its third point. The first two are control points, which can lie off the
    // circle and would make the radius too large.
    const auto p = e.type == quartz::Path::Element::Type::curveTo ? e.points[2] : e.points[0];
    radius = std::max(radius, std::hypot(p.x - center.x, p.y - center.y));
  }
  return radius;
}

class RadioButtonTest : public appkit::test::AppKitTest {
 protected:
  void advance(double seconds) {
    // Moves the test clock, then runs what has come due, so a fade can be read at a known moment
    // without waiting.
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  static std::vector<bool> states(const RadioButtons& buttons) {
    std::vector<bool> on;
    for (const auto& b : buttons) on.push_back(b->isOn());
    return on;
  }
};

TEST_F(RadioButtonTest, CirclesAndLabelFitTheSmallerSide) {
  auto button = appkit::make<RadioButton>(Rect{0, 0, 20.7, 16.9}, "IKEv2");
  EXPECT_EQ(button->radioSquare(), (Rect{0, 0, 16, 16}));
  struct Case {
    std::shared_ptr<quartz::ShapeLayer> layer;
    double radius;
    std::optional<Color> fill;
    std::optional<Color> stroke;
    double lineWidth;
    double opacity;
  };
  const Color gray = Color::rgb255(142, 142, 147);
  // The square's side is 16, so the back circle and ring have radius 16 / 2 * 0.75 = 6 and the dot
  // 16 / 3 * 0.75 = 4. The button sets no line width on the dot, so 1 is the layer's own default.
  for (const auto& c : {Case{button->backLayer(), 6, gray, std::nullopt, 4, 1},
                        Case{button->outerCircle(), 6, Color::clear(), Color::white(), 2, 1},
                        Case{button->innerCircle(), 4, Color::white(), Color::clear(), 1, 0}}) {
    EXPECT_EQ(c.layer->frame(), (Rect{0, 0, 16, 16}));
    EXPECT_NEAR(radiusOf(c.layer->path(), {8, 8}), c.radius, 1e-9);
    EXPECT_EQ(c.layer->fillColor(), c.fill);
    EXPECT_EQ(c.layer->strokeColor(), c.stroke);
    EXPECT_EQ(c.layer->lineWidth(), c.lineWidth);
    EXPECT_EQ(c.layer->opacity(), c.opacity);
  }
  auto label = button->textLayer();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->superlayer(), button->backLayer());
  EXPECT_EQ(label->string(), "IKEv2");
  // The label starts 5 past the square of 16 and has the default offset of 8; its width is what
  // the square leaves of 20.7.
  EXPECT_EQ(label->frame(), (Rect{21, 8, 20.7 - 16, 16.9}));
  EXPECT_EQ(label->font(), quartz::Font::system(14));
  EXPECT_EQ(label->fontSize(), 14);
  EXPECT_EQ(label->foregroundColor(), Color::white());

  EXPECT_FALSE(appkit::make<RadioButton>(Rect{0, 0, 20, 16})->textLayer()) << "no title, no label";
  button->setTextYoffset(2);
  EXPECT_EQ(label->frame().origin.y, 2);
}

TEST_F(RadioButtonTest, SelectionFadesTheDotInAndDeselectionOutWhileTheRingStays) {
  auto button = appkit::make<RadioButton>(Rect{0, 0, 20, 20});
  const Color green = Color::rgb255(94, 215, 117);
  button->setInnerSelectedColor(green);
  button->setIsOn(true);
  auto fade = fadeOf(*button->innerCircle());
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->fromValue, quartz::Value(0.0));
  EXPECT_EQ(fade->toValue, quartz::Value(1.0));
  EXPECT_EQ(fade->duration, 0.2);
  EXPECT_EQ(fade->timingFunction, quartz::TimingFunction::easeInEaseOut());
  EXPECT_FALSE(fade->removedOnCompletion);
  // The layer itself already holds the end value while the fade still runs.
  EXPECT_EQ(button->innerCircle()->opacity(), 1);
  EXPECT_FALSE(fadeOf(*button->outerCircle())) << "the ring never fades";
  auto fill = fadeOf(*button->backLayer(), "fillColor");
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->fromValue, quartz::Value(Color::rgb255(142, 142, 147)));
  EXPECT_EQ(fill->toValue, quartz::Value(green));
  EXPECT_EQ(button->backLayer()->fillColor(), green);

  advance(0.3);
  button->setIsOn(false);
  // Selecting gave the fill a duration of 0, so 0.2 shows that the deselecting animation has taken
  // its place under the same key.
  EXPECT_EQ(fadeOf(*button->backLayer(), "fillColor")->duration, 0.2);
  advance(0.1);
  // The presentation layer gives the value on screen: halfway through 0.2 seconds it lies between
  // the ends.
  const double halfway = button->innerCircle()->presentationLayer()->opacity();
  EXPECT_GT(halfway, 0);
  EXPECT_LT(halfway, 1);
  advance(0.1);
  EXPECT_EQ(button->innerCircle()->presentationLayer()->opacity(), 0);
  EXPECT_EQ(button->outerCircle()->presentationLayer()->opacity(), 1) << "an unchosen button keeps its ring";
  EXPECT_EQ(button->backLayer()->fillColor(), Color::rgb255(142, 142, 147));
}

TEST_F(RadioButtonTest, RedrawReplaysOnlyTheSelectedFade) {
  auto off = appkit::make<RadioButton>(Rect{0, 0, 20, 20});
  EXPECT_FALSE(fadeOf(*off->innerCircle())) << "a new unselected button shows no fade";
  off->setFrameSize({30, 30});
  EXPECT_FALSE(fadeOf(*off->innerCircle())) << "nor does a resized one";
  EXPECT_EQ(off->innerCircle()->presentationLayer()->opacity(), 0);

  auto on = appkit::make<RadioButton>(Rect{0, 0, 20, 20});
  on->setIsOn(true);
  // Long enough for the first fade to end, so an opacity below 1 after the resize comes from a
  // second one.
  advance(0.5);
  on->setFrameSize({30, 30});
  advance(0.05);
  EXPECT_LT(on->innerCircle()->presentationLayer()->opacity(), 1) << "the dot fades in again";
  EXPECT_EQ(on->outerCircle()->frame(), (Rect{0, 0, 30, 30}));

  // Stored without a redraw, so the back circle keeps the gray it was last given.
  on->setInnerSelectedColor(Color::systemRed());
  EXPECT_EQ(on->backLayer()->fillColor(), Color::rgb255(142, 142, 147)) << "the new colour waits for a selection";
}

TEST_F(RadioButtonTest, DisabledButtonIsHalfOpaqueAndIgnoresClicks) {
  auto window = shownWindow({0, 0, 100, 40});
  auto button = appkit::make<RadioButton>(Rect{0, 0, 20, 20});
  window->contentView()->addSubview(button);
  button->setEnabled(false);
  EXPECT_EQ(button->backLayer()->opacity(), 0.5);
  click(window, {10, 10});
  EXPECT_FALSE(button->isOn());
  button->setEnabled(true);
  EXPECT_EQ(button->backLayer()->opacity(), 1);
  click(window, {10, 10});
  click(window, {10, 10});
  EXPECT_TRUE(button->isOn()) << "clicking the selected button keeps it selected";
}

TEST_F(RadioButtonTest, ContainerKeepsOneOnAndTellsTheDelegate) {
  auto window = shownWindow({0, 0, 100, 40});
  RadioButtons buttons;
  // Gaps of 10 keep the buttons apart: a click at x 10 hits the first, one at x 40 the second.
  for (double x : {0, 30, 60}) {
    buttons.push_back(appkit::make<RadioButton>(Rect{x, 0, 20, 20}));
    window->contentView()->addSubview(buttons.back());
  }
  auto group = appkit::make<RadioButtonContainer>(buttons);
  auto recorder = std::make_shared<Recorder>();
  group->setDelegate(recorder);

  click(window, {10, 10});
  advance(0.3);
  click(window, {40, 10});
  EXPECT_EQ(states(buttons), (std::vector<bool>{false, true, false}));
  // The second button tells the delegate before its observers run, and only then does the group
  // turn the first one off. So the new selection is recorded ahead of the deselection it causes.
  EXPECT_EQ(recorder->calls, (std::vector<std::pair<RadioButton*, bool>>{
                                 {buttons[0].get(), true}, {buttons[1].get(), true}, {buttons[0].get(), false}}));
  auto fade = fadeOf(*buttons[0]->innerCircle());
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->toValue, quartz::Value(0.0)) << "the previous one fades out";

  auto late = appkit::make<RadioButton>();
  EXPECT_TRUE(group->addButton(late));
  EXPECT_EQ(late->delegate(), recorder);
  EXPECT_FALSE(group->addButton(late));
  late->setIsOn(true);
  EXPECT_EQ(states(buttons), (std::vector<bool>{false, false, false}));
  // This button is already off, but the group still hears the call; it returns early because the
  // button is not on, so the late one stays selected.
  buttons[2]->setIsOn(false);
  EXPECT_TRUE(late->isOn()) << "turning one off turns nothing on";
}

TEST_F(RadioButtonTest, GroupAndButtonsDoNotKeepEachOtherAlive) {
  RadioButtons buttons{appkit::make<RadioButton>(), appkit::make<RadioButton>(), appkit::make<RadioButton>()};
  auto group = appkit::make<RadioButtonContainer>(buttons);
  auto recorder = std::make_shared<Recorder>();
  group->setDelegate(recorder);

  std::weak_ptr<RadioButton> released = buttons[1];
  buttons[1]->setIsOn(true);
  // The vector holds the only strong reference, so erasing the selected button destroys it.
  buttons.erase(buttons.begin() + 1);
  EXPECT_TRUE(released.expired()) << "the group holds its buttons weakly";
  EXPECT_EQ(group->buttons(), buttons) << "a released button leaves the group";
  buttons[0]->setIsOn(true);
  EXPECT_EQ(states(buttons), (std::vector<bool>{true, false}));

  std::weak_ptr<RadioButtonContainer> weakGroup = group;
  std::weak_ptr<Recorder> weakDelegate = recorder;
  group.reset();
  recorder.reset();
  EXPECT_TRUE(weakGroup.expired()) << "the buttons' observations hold the group weakly";
  EXPECT_TRUE(weakDelegate.expired()) << "buttons hold their delegate weakly";
  // The observations ended with the group, so turning this one on no longer reaches anything that
  // would turn the first off.
  buttons[1]->setIsOn(true);
  EXPECT_EQ(states(buttons), (std::vector<bool>{true, true})) << "without a group nothing is exclusive";
}

}  // namespace
}  // namespace vessora
