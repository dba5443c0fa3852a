// Where the kit's layer-drawn controls put their parts, read from the
// picture the renderer makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/appkit/test_support.h"
#include "platform/appkit/window_renderer.h"
#include "platform/quartz/font.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/text_fields/search_field.h"
#include "ui/controls/buttons/switch.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

constexpr Color kPage = Color::rgb255(0, 0, 0);

// The smallest box (picture coordinates, y up) holding every pixel that
// `matches`, or nothing.
std::optional<Rect> boxOf(const quartz::Bitmap& picture, const std::function<bool(const Color&)>& matches) {
  double minX = 1e9, minY = 1e9, maxX = -1, maxY = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!matches(picture.colorAt(x, y))) continue;
      minX = std::min(minX, double(x)), maxX = std::max(maxX, double(x + 1));
      minY = std::min(minY, double(y)), maxY = std::max(maxY, double(y + 1));
    }
  }
  if (maxX < 0) return std::nullopt;
  return Rect{minX, minY, maxX - minX, maxY - minY};
}

bool reddish(const Color& c) { return c.red > 0.6 && c.green < 0.3 && c.blue < 0.3; }
bool greenish(const Color& c) { return c.green > 0.6 && c.red < 0.3 && c.blue < 0.3; }
bool whitish(const Color& c) { return c.red > 0.6 && c.green > 0.6 && c.blue > 0.6; }

class DrawnPositionsTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<appkit::Window> page(appkit::Size size) {
    auto w = shownWindow({{0, 0}, size}, appkit::style::borderless);
    w->setBackgroundColor(kPage);
    return w;
  }
  static quartz::Bitmap picture(appkit::Window& w) {
    auto drawn = appkit::renderWindow(w);
    EXPECT_TRUE(drawn.isSuccess());
    return drawn.isSuccess() ? drawn.value() : quartz::Bitmap{};
  }
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
};

// An open drop button is a tab: rounded at the top, square at the bottom,
// where the menu hangs from it.
TEST_F(DrawnPositionsTest, AnOpenDropButtonIsRoundedAtTheTopAndSquareAtTheBottom) {
  auto w = page({200, 80});
  auto drop = appkit::make<DropButton>(Rect{20, 20, 160, 40});
  drop->setTranslatesAutoresizingMaskIntoConstraints(true);
  drop->setCornerRadius(20);
  drop->setBackgroundNormalColor(Color::rgb255(255, 0, 0));
  w->contentView()->addSubview(drop);
  drop->setState(appkit::ControlState::on);
  advance(0.5);
  const auto shot = picture(*w);
  // Corners of the button, one point in from each edge.
  EXPECT_TRUE(reddish(shot.colorAt(21, 21))) << "bottom-left corner filled";
  EXPECT_TRUE(reddish(shot.colorAt(178, 21))) << "bottom-right corner filled";
  EXPECT_FALSE(reddish(shot.colorAt(21, 58))) << "top-left corner rounded away";
  EXPECT_FALSE(reddish(shot.colorAt(178, 58))) << "top-right corner rounded away";
}

// The image-above and image-below placements put the image where they say
// on screen, above or below the title.
TEST_F(DrawnPositionsTest, AFlatButtonDrawsItsImageAboveOrBelowItsTitleAsPlaced) {
  const auto square = quartz::Image::drawn({12, 12}, [](quartz::GraphicsContext& c) {
    c.setFillColor(Color::black());
    c.fillRect(Rect{0, 0, 12, 12});
  });
  for (auto position : {appkit::ImagePosition::imageAbove, appkit::ImagePosition::imageBelow}) {
    SCOPED_TRACE(static_cast<int>(position));
    auto w = page({120, 80});
    auto button = appkit::make<FlatButton>(Rect{10, 10, 100, 60});
    button->setTranslatesAutoresizingMaskIntoConstraints(true);
    button->spacing = 5;
    button->imageNormalColor = Color::rgb255(255, 0, 0);
    button->setBackgroundNormalColor(kPage);
    button->setTitleNormalColor(Color::rgb255(0, 255, 0));
    button->setFont(quartz::Font::system(14));
    button->setTitle("Go");
    button->setImage(square);
    button->setImagePosition(position);
    w->contentView()->addSubview(button);
    advance(0.5);
    const auto shot = picture(*w);
    auto image = boxOf(shot, reddish);
    auto title = boxOf(shot, greenish);
    ASSERT_TRUE(image && title);
    if (position == appkit::ImagePosition::imageAbove) {
      EXPECT_GE(image->minY(), title->maxY()) << "image above the title";
      EXPECT_EQ(image->maxY(), 70 - 5.0) << "the spacing below the top edge";
    } else {
      EXPECT_LE(image->maxY(), title->minY()) << "image below the title";
      EXPECT_EQ(image->minY(), 10 + 5.0) << "the spacing above the bottom edge";
    }
  }
}

// A radio button's circle sits at its top-left, ringed even while it is
// not chosen, and its label runs from the label offset down, beside the
// circle rather than above it.
TEST_F(DrawnPositionsTest, AnUnchosenRadioButtonIsRingedAndItsLabelSitsBesideIt) {
  auto w = page({200, 60});
  auto radio = appkit::make<RadioButton>(Rect{10, 10, 180, 40}, "IKEv2");
  radio->setBackgroundColor(Color::rgb255(255, 0, 0));
  radio->setOuterCircleColor(Color::rgb255(0, 255, 0));
  radio->setTextYoffset(8);
  w->contentView()->addSubview(radio);
  advance(0.5);
  const auto shot = picture(*w);
  auto circle = boxOf(shot, reddish);
  auto ring = boxOf(shot, greenish);
  auto label = boxOf(shot, whitish);
  ASSERT_TRUE(circle && label);
  ASSERT_TRUE(ring) << "the ring shows on an unchosen button";
  EXPECT_NEAR(ring->minX(), circle->minX() - 1, 1) << "the ring lies on the circle's edge";
  EXPECT_NEAR(ring->maxY(), circle->maxY() + 1, 1);
  EXPECT_NEAR(circle->maxY(), 50 - 5, 2) << "the circle fills the top of its 40-point square at 0.75";
  EXPECT_LT(label->maxY(), 50 - 8 + 1) << "the label starts 8 points below the top edge";
  EXPECT_GT(label->minX(), ring->maxX());
}

// A link set up underlined shows a line under its letters, as long as its
// text; one without the underline leaves the space below them empty.
TEST_F(DrawnPositionsTest, AnUnderlinedLinkDrawsALineUnderItsText) {
  const auto font = quartz::Font::namedOrSystem("Spartan-Regular", 14);
  auto rowsOfInkAcross = [&](bool underlined) {
    auto w = page({200, 40});
    auto link = appkit::make<HyperlinkTextField>(Rect{10, 5, 180, 30}, font, appkit::TextAlignment::left);
    link->setTranslatesAutoresizingMaskIntoConstraints(true);
    link->setup("Change email", underlined, std::nullopt, Color::rgb255(255, 255, 255));
    w->contentView()->addSubview(link);
    advance(0.1);
    const auto shot = picture(*w);
    // Rows in which the ink runs unbroken over most of the text's width:
    // letters never do, a line does.
    const double width = quartz::measureText("Change email", font).width;
    int rows = 0;
    for (int y = 0; y < shot.height; ++y) {
      int run = 0, longest = 0;
      for (int x = 0; x < shot.width; ++x) {
        run = shot.colorAt(x, y).red > 0.25 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest > width * 0.8) ++rows;
    }
    return rows;
  };
  EXPECT_GE(rowsOfInkAcross(true), 1);
  EXPECT_EQ(rowsOfInkAcross(false), 0);
}

// The switch's soft shadow follows its rounded track: the corners of its
// square bounds stay the colour of the page.
TEST_F(DrawnPositionsTest, ASwitchsShadowFollowsItsTrackNotItsBounds) {
  auto w = page({92, 71});
  w->setBackgroundColor(Color::white());
  auto control = appkit::make<Switch>();
  control->setFrameOrigin({20, 20});
  control->setBorderWidth(0);  // lays the layers out at the switch's size
  w->contentView()->addSubview(control);
  advance(0.5);
  const auto shot = picture(*w);
  EXPECT_EQ(shot.colorAt(20.5, 20.5), Color::white()) << "bottom-left corner of the bounds";
  EXPECT_EQ(shot.colorAt(71.5, 50.5), Color::white()) << "top-right corner of the bounds";
  const Color rim = shot.colorAt(46, 19.5);
  EXPECT_LT(rim.red, 1.0) << "a shadow shows just outside the track";
  EXPECT_GT(rim.red, 0.5) << "a soft one";
}

// The search box is a rounded dark box with no frame line of its own.
TEST_F(DrawnPositionsTest, TheSearchFieldIsARoundedDarkBox) {
  auto w = page({200, 60});
  w->setBackgroundColor(Color::white());
  auto field = appkit::make<SearchField>(std::weak_ptr<SearchFieldOutput>{});
  field->setTranslatesAutoresizingMaskIntoConstraints(true);
  field->setFrame({20, 20, 160, 24});
  w->contentView()->addSubview(field);
  const auto shot = picture(*w);
  EXPECT_EQ(shot.colorAt(20.5, 20.5), Color::white()) << "the corner is rounded away";
  EXPECT_EQ(shot.colorAt(100, 20.5), SearchField::boxColor) << "the bottom edge is the box, not a grey line";
  EXPECT_EQ(shot.colorAt(20.5, 32), SearchField::boxColor) << "the left edge too";
}

}  // namespace
}  // namespace vessora
