/*
 * Drives the layer-drawn switch through its setters and through clicks in a window, then reads the
 * outcome back from the layers and closures. Each test starts from a new switch that the fixture
 * has already displayed once, in the off state. The expected frames are plain numbers for the
 * natural 52 by 31 size with the default paddings, so changing either means working them out
 * again. Setters are checked without another display pass, which requires the layers to be up to
 * date when a setter returns.
 */
#include "ui/controls/buttons/switch.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/text_layer.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

// Draws nothing, because the tests use only its size and its identity: ThumbImages compares these
// pictures by pointer, not by content.
std::shared_ptr<const quartz::Image> picture() {
  return quartz::Image::drawn({8, 8}, [](quartz::GraphicsContext&) {});
}

class SwitchTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<Switch> made() {
    auto s = appkit::make<Switch>();
    s->displayIfNeeded();
    return s;
  }
};

TEST_F(SwitchTest, GeometryTable) {
  struct Case {
    double borderWidth;
    double thumbRadiusPadding;
    bool on;
    Rect thumb;
  };
  // The thumb's diameter is the height less border and padding on both sides: 31 - 2 * (2 + 1.5) =
  // 24. Off, it starts at that inset, 3.5; on, it ends there, at 52 - 3.5 - 24 = 24.5.
  const Case cases[] = {
      {0, 0.5, false, {0.5, 0.5, 30, 30}},
      {0, 0.5, true, {21.5, 0.5, 30, 30}},
      {2, 1.5, false, {3.5, 3.5, 24, 24}},
      {2, 1.5, true, {24.5, 3.5, 24, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.borderWidth << " " << c.on);
    // A new switch for each row keeps one row's border and padding out of the next.
    auto s = made();
    EXPECT_EQ(s->frame(), (Rect{0, 0, 52, 31}));
    s->setBorderWidth(c.borderWidth);
    s->setThumbRadiusPadding(c.thumbRadiusPadding);
    s->setIsOn(c.on);
    EXPECT_EQ(s->thumbLayer()->frame(), c.thumb);
    EXPECT_EQ(s->thumbLayer()->cornerRadius(), c.thumb.width() / 2);
    EXPECT_EQ(s->trackLayer()->frame(), (Rect{0, 0, 52, 31}));
    EXPECT_EQ(s->trackLayer()->cornerRadius(), 15.5);
    EXPECT_EQ(s->trackLayer()->borderWidth(), c.borderWidth);
  }
  auto padded = made();
  // The padding insets the track on all four sides, not just top and bottom: 52 - 6 = 46 and 31 -
  // 6 = 25. The corner radius follows as half the new height.
  padded->setTrackTopBottomPadding(3);
  EXPECT_EQ(padded->trackLayer()->frame(), (Rect{3, 3, 46, 25}));
  EXPECT_EQ(padded->trackLayer()->cornerRadius(), 12.5);
}

TEST_F(SwitchTest, EachSideShowsBesideTheThumbAndWaitsOutsideTheOtherwise) {
  auto s = made();
  s->setOnImage(picture());
  s->setOffImage(picture());
  struct Expected {
    double onX;
    double offX;
  };
  // Images are 16 across: on centred at 11, off at 41; the hidden side
  // waits beyond an edge of the clipped contents layer.
  for (auto [on, expected] : {std::pair{false, Expected{-26, 33}}, std::pair{true, Expected{3, 52}}}) {
    // With a 30 wide thumb, 22 of the 52 points stay free, so the centres are 22 / 2 = 11 and 30 +
    // 11 = 41, and a 16 wide image starts 8 before them. Hidden, the on image ends at -26 + 16 =
    // -10 and the off image starts at the right edge, 52.
    s->setIsOn(on);
    EXPECT_EQ(s->onContentLayer()->frame(), (Rect{expected.onX, 7.5, 16, 16})) << on;
    EXPECT_EQ(s->offContentLayer()->frame(), (Rect{expected.offX, 7.5, 16, 16})) << on;
  }
  EXPECT_TRUE(s->contentsLayer()->masksToBounds());
  EXPECT_EQ(s->onContentLayer()->contentsGravity(), quartz::ContentsGravity::center);
  EXPECT_EQ(s->offContentLayer()->contentsGravity(), quartz::ContentsGravity::resizeAspect);

  s->setOnText("ON");
  auto label = std::dynamic_pointer_cast<quartz::TextLayer>(s->onContentLayer());
  ASSERT_TRUE(label) << "a label replaces the image";
  EXPECT_EQ(label->string(), "ON");
  EXPECT_EQ(label->fontSize(), 12);
  // The label's size depends on font metrics, so the expected frame is built from what the layer
  // itself reports, around the same centre, 11 across and 15.5 up.
  const auto size = label->preferredFrameSize();
  EXPECT_GT(size.width, 0);
  EXPECT_EQ(label->frame(), (Rect{11 - size.width / 2, 15.5 - size.height / 2, size.width, size.height}))
      << "sized to its text at once";
  // Two sublayers, one for each side, show that the label took the image's place instead of being
  // added to it.
  EXPECT_EQ(s->contentsLayer()->sublayers().size(), 2u);

  // An image goes in first so that the null clears an image; the one sublayer left afterwards is
  // the off side's.
  s->setOnImage(picture());
  s->setOnImage(nullptr);
  EXPECT_FALSE(s->onContentLayer());
  EXPECT_EQ(s->contentsLayer()->sublayers().size(), 1u) << "clearing leaves the side empty";
}

TEST_F(SwitchTest, ClickOrderAndOneActionPerClick) {
  auto window = shownWindow({0, 0, 100, 50});
  auto s = made();
  window->contentView()->addSubview(s);
  std::vector<std::string> heard;
  // Each closure records where the thumb is at the moment of the call, which is how the order
  // becomes visible. The cast to int drops the half point: 0.5 reads as 0 and 21.5 as 21.
  s->setValueChange([&](bool on) {
    heard.push_back("value " + std::to_string(on) + " thumb " + std::to_string(int(s->thumbLayer()->frame().origin.x)));
  });
  s->setOnAction([&](appkit::Control& sender) {
    EXPECT_EQ(&sender, s.get());
    heard.push_back("action thumb " + std::to_string(int(s->thumbLayer()->frame().origin.x)));
  });

  click(window, {10, 10});
  EXPECT_TRUE(s->isOn());
  EXPECT_EQ(heard, (std::vector<std::string>{"value 1 thumb 0", "action thumb 21"}))
      << "told before the layers move, the action after";
  EXPECT_EQ(s->trackLayer()->backgroundColor(), Color::rgb255(0, 122, 255));

  heard.clear();
  // The switch is on by now, so a click that still got through would turn it off and fill the
  // emptied list.
  s->setEnabled(false);
  click(window, {10, 10});
  EXPECT_TRUE(s->isOn());
  EXPECT_TRUE(heard.empty());
}

TEST_F(SwitchTest, CodeChangesTellTheClosureAndOnlySetOnSendsTheAction) {
  struct Case {
    const char* how;
    bool to;
    int actions;
  };
  // The switch starts off, so the rows that set false cover a change to the value it already has.
  for (const auto& c : {Case{"isOn", false, 0}, Case{"isOn", true, 0}, Case{"setOn", false, 1},
                        Case{"setOn", true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.how << " " << c.to);
    auto s = made();
    std::vector<bool> told;
    s->setValueChange([&](bool on) { told.push_back(on); });
    int actions = 0;
    s->setOnAction([&](appkit::Control&) { ++actions; });
    if (std::string(c.how) == "isOn") {
      s->setIsOn(c.to);
    } else {
      s->setOn(c.to, false);
    }
    EXPECT_EQ(told, std::vector<bool>{c.to}) << "told once, also when nothing changed";
    EXPECT_EQ(actions, c.actions);
  }
}

TEST_F(SwitchTest, ColoursFollowTheState) {
  auto s = made();
  const Color red = Color::systemRed(), blue = Color::rgb255(32, 40, 100);
  // Set while off, the two on colours must stay out of sight until the state changes, while the
  // off tint shows at once.
  s->setOnBorderColor(red);
  s->setOnThumbTintColor(blue);
  s->setOffTintColor(blue);
  EXPECT_EQ(s->trackLayer()->borderColor(), Color::white());
  EXPECT_EQ(s->trackLayer()->backgroundColor(), blue);
  s->setIsOn(true);
  EXPECT_EQ(s->trackLayer()->borderColor(), red) << "the border follows the state";
  EXPECT_EQ(s->thumbLayer()->backgroundColor(), blue);
  // The shared colours are set while on and checked after turning off, which shows that they win
  // over the colours of the single states.
  s->setBorderColor(blue);
  s->setThumbTintColor(red);
  s->setIsOn(false);
  EXPECT_EQ(s->trackLayer()->borderColor(), blue) << "one colour for both states";
  EXPECT_EQ(s->thumbLayer()->backgroundColor(), red);

  s->setOnText("ON");
  s->setOffText("OFF");
  // The layers are fetched once, after the texts are set, so the checks below require colour
  // changes to reach these same layers.
  auto on = std::dynamic_pointer_cast<quartz::TextLayer>(s->onContentLayer());
  auto off = std::dynamic_pointer_cast<quartz::TextLayer>(s->offContentLayer());
  s->setOffTextColor(red);
  EXPECT_EQ(off->foregroundColor(), red);
  EXPECT_EQ(on->foregroundColor(), Color::white());
  s->setTextColor(blue);
  EXPECT_EQ(on->foregroundColor(), blue);
  EXPECT_EQ(off->foregroundColor(), blue);
}

TEST_F(SwitchTest, ThumbImages) {
  auto s = made();
  auto onPicture = picture(), offPicture = picture(), both = picture();
  s->setOnThumbImage(onPicture);
  s->setOffThumbImage(offPicture);
  s->setIsOn(true);
  EXPECT_EQ(s->thumbLayer()->contents(), onPicture);
  s->setIsOn(false);
  EXPECT_EQ(s->thumbLayer()->contents(), offPicture);
  s->setThumbImage(both);
  // The update is run directly so that the shared image has been taken over before the getters for
  // each state are read.
  s->updateLayer();
  EXPECT_EQ(s->onThumbImage(), both);
  EXPECT_EQ(s->offThumbImage(), both);
}

}  // namespace
}  // namespace vessora
