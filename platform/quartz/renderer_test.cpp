#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/bezier_path.h"
#include "platform/quartz/image.h"
#include "platform/quartz/renderer.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::quartz {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quartz-render-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  dispatch::ManualClockScope clock_;
  std::filesystem::path folder_;
};

// A disc with a ring and a label, as a connect button draws itself.
std::shared_ptr<Layer> sampleTree() {
  auto root = Layer::make();
  root->setFrame({0, 0, 120, 80});
  root->setBackgroundColor(Color::rgb255(46, 51, 80));

  auto disc = ShapeLayer::make();
  disc->setFrame(root->bounds());
  BezierPath circle;
  circle.appendArc({60, 40}, 30, 0, 360, false);
  disc->setPath(circle.cgPath());
  disc->setFillColor(Color::rgb255(80, 90, 190));
  disc->setShadowOpacity(0.6);
  disc->setShadowRadius(9);
  disc->setShadowOffset({0, 0});
  root->addSublayer(disc);

  auto ring = ShapeLayer::make();
  ring->setFrame(root->bounds());
  BezierPath arc;
  arc.appendArc({60, 40}, 36, 150, 35, true);
  ring->setPath(arc.cgPath());
  ring->setFillColor(std::nullopt);
  ring->setStrokeColor(Color::rgb255(40, 215, 153));
  ring->setLineWidth(4);
  ring->setLineCap(LineCap::round);
  ring->setStrokeEnd(0.8);
  root->addSublayer(ring);

  auto label = TextLayer::make();
  label->setFrame({30, 8, 60, 14});
  label->setString("Tap here");
  label->setFont(*Font::named("Spartan-SemiBold", 10));
  label->setFontSize(10);
  label->setAlignmentMode(TextAlignment::center);
  label->setForegroundColor(Color::white());
  root->addSublayer(label);

  auto icon = Layer::make();
  icon->setFrame({100, 60, 12, 12});
  icon->setContents(tinted(Image::named("search_cancel"), Color::rgb255(255, 216, 8)));
  root->addSublayer(icon);
  return root;
}

TEST_F(RendererTest, WritesANonBlankPNGOfTheRequestedSize) {
  auto root = sampleTree();
  auto spin = BasicAnimation::make("transform.rotation.z");
  spin->fromValue = 0.0;
  spin->toValue = 1.0;
  spin->duration = 2;
  root->sublayers()[1]->addAnimation(spin, "layer");
  clock_.advance(dispatch::seconds(1));

  const auto file = folder_ / "tree.png";
  auto picture = renderToBitmap(*root, {120, 80}, 2);
  ASSERT_TRUE(picture.isSuccess());
  ASSERT_TRUE(writePNG(picture.value(), file).isSuccess());

  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 240);
  EXPECT_EQ(cairo_image_surface_get_height(png), 160);
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png));
  const int stride = cairo_image_surface_get_stride(png) / 4;
  std::set<uint32_t> colours;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) colours.insert(data[y * stride + x]);
  cairo_surface_destroy(png);
  EXPECT_GT(colours.size(), 10u) << "background, disc, ring, text and icon all show";
}

// Whether any pixel in the rows `fromTop`..`toTop` (points from the top
// edge) carries ink.
bool inkBetween(const Bitmap& picture, double fromTop, double toTop, double scale) {
  for (int y = static_cast<int>(std::ceil(fromTop * scale)); y < static_cast<int>(toTop * scale) && y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if ((picture.pixel(x, y) >> 24) > 0x20) return true;
  return false;
}

std::shared_ptr<TextLayer> labelLayer(const std::string& text, const Font& font, double width, double height) {
  auto label = TextLayer::make();
  label->setFrame({0, 0, width, height});
  label->setString(text);
  label->setFont(font);
  label->setFontSize(font.pointSize);
  label->setForegroundColor(Color::black());
  return label;
}

TEST_F(RendererTest, TextMeasuredForOneLineIsDrawnOnOneLine) {
  const std::string texts[] = {"Connect to the fastest server", "Traffic left this month", "Illumination fill",
                               "Wi-Fi", "mmmm iiii llll"};
  for (const double scale : {1.0, 2.0}) {
    for (const double size : {11.0, 12.0, 13.0, 14.0, 16.0}) {
      for (const auto& text : texts) {
        const Font font = Font::system(size);
        const double lineHeight = fontMetrics(font).lineHeight;
        // As a layout computes it: a hair short of what was measured.
        const double width = measureText(text, font).width * (1 - 1e-12);
        const auto label = labelLayer(text, font, width, 3 * lineHeight);
        auto picture = renderToBitmap(*label, {width, 3 * lineHeight}, scale);
        ASSERT_TRUE(picture.isSuccess());
        EXPECT_FALSE(inkBetween(picture.value(), lineHeight * 1.2, 3 * lineHeight, scale))
            << "\"" << text << "\" at " << size << " pt, scale " << scale << " wraps";
      }
    }
  }
}

// A wrapped text's lines stand as far apart as measured, so ten of them
// end where the measured height does and the box given to them holds them.
TEST_F(RendererTest, AWrappedTextEndsWhereItsMeasuredHeightDoes) {
  const std::string text =
      "Your plan ends soon. Renew it to keep every server, the kill switch and unlimited traffic; "
      "a message of this length runs over many lines in a narrow list and must stay inside its row.";
  for (const double size : {11.5, 12.0, 13.5, 14.0}) {
    const Font font = *Font::named("Spartan-Light", size);
    const auto wrapped = measureWrappedText(text, font, 120);
    ASSERT_GT(wrapped.lines, 5);
    auto root = Layer::make();
    root->setFrame({0, 0, 120, wrapped.size.height + 40});
    auto label = labelLayer(text, font, 120, wrapped.size.height);
    label->setFrame({0, 40, 120, wrapped.size.height});
    root->addSublayer(label);
    auto picture = renderToBitmap(*root, root->bounds().size, 1);
    ASSERT_TRUE(picture.isSuccess());
    EXPECT_FALSE(inkBetween(picture.value(), wrapped.size.height + 1, wrapped.size.height + 40, 1))
        << size << " pt: lines run below the measured height";
  }
}

// A word longer than the whole line (an address in a message) breaks
// between its letters where it is measured and where it is drawn: nothing
// runs past the box's right edge, and the measure holds every line drawn.
TEST_F(RendererTest, AWordLongerThanTheLineBreaksInsideTheBox) {
  const std::string text = "See https://status.example/incidents/connectiontimeoutsinseveralregionsofeurope?lang=en today";
  const Font font = *Font::named("Spartan-Light", 12);
  const double width = 120;
  const auto wrapped = measureWrappedText(text, font, width);
  EXPECT_LE(wrapped.size.width, width);
  ASSERT_GT(wrapped.lines, 2);
  auto root = Layer::make();
  root->setFrame({0, 0, 2 * width, wrapped.size.height + 40});
  auto label = labelLayer(text, font, width, wrapped.size.height);
  label->setWrapped(true);
  label->setFrame({0, 40, width, wrapped.size.height});
  root->addSublayer(label);
  auto picture = renderToBitmap(*root, root->bounds().size, 1);
  ASSERT_TRUE(picture.isSuccess());
  for (int y = 0; y < picture.value().height; ++y)
    for (int x = static_cast<int>(width) + 1; x < picture.value().width; ++x)
      ASSERT_LE(picture.value().pixel(x, y) >> 24, 0x20u) << "ink right of the box at " << x << ", " << y;
  EXPECT_FALSE(inkBetween(picture.value(), wrapped.size.height + 1, wrapped.size.height + 40, 1));
}

// How many mappings of font files the process holds: each font map that
// opens a face maps its file again.
int fontFileMappings() {
  std::ifstream maps("/proc/self/maps");
  int found = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(".otf") || line.ends_with(".ttf")) ++found;
  }
  return found;
}

// Text is drawn with the faces its measuring opened, not with faces of a
// font map of the drawing's own. On a thread of its own, so the faces the
// tests before opened play no part.
TEST_F(RendererTest, DrawingMeasuredTextOpensNoFaceAgain) {
  const Font font = Font::system(13, Font::Weight::semibold);
  const auto label = labelLayer("Connect", font, 80, 20);
  int measured = 0, drawn = 0;
  std::thread([&] {
    EXPECT_GT(measureText("Connect", font).width, 0);
    measured = fontFileMappings();
    EXPECT_TRUE(renderToBitmap(*label, {80, 20}, 2).isSuccess());
    drawn = fontFileMappings();
  }).join();
  EXPECT_GT(measured, 0);
  EXPECT_EQ(drawn, measured);
}

TEST_F(RendererTest, AnUnderlinedStringHasALineBelowItsBaseline) {
  const Font font = Font::system(14);
  const auto metrics = fontMetrics(font);
  auto inkBelowBaseline = [&](bool underlined) {
    auto label = labelLayer("mmnnoo", font, 80, metrics.lineHeight);
    label->setUnderlined(underlined);
    auto picture = renderToBitmap(*label, {80, metrics.lineHeight}, 2);
    return inkBetween(picture.value(), metrics.ascender + 0.5, metrics.lineHeight, 2);
  };
  EXPECT_FALSE(inkBelowBaseline(false)) << "letters without descenders leave the space below the baseline empty";
  EXPECT_TRUE(inkBelowBaseline(true));
}

TEST_F(RendererTest, RefusesAnEmptySizeAndReportsWriteFailures) {
  auto root = sampleTree();
  EXPECT_TRUE(renderToBitmap(*root, {0, 80}).error().is(RenderError::emptySize));
  auto picture = renderToBitmap(*root, {10, 10});
  ASSERT_TRUE(picture.isSuccess());
  EXPECT_TRUE(writePNG(picture.value(), folder_ / "missing" / "x.png").error().is(RenderError::writeFailed));
}

// Drawn on a thread of its own, with none of the pictures kept from the
// drawings before.
Bitmap renderedAfresh(const Layer& root, Size size) {
  Bitmap out;
  std::thread([&] { out = *renderToBitmap(root, size); }).join();
  return out;
}

TEST_F(RendererTest, AShadowFollowsItsBodyFromOneDrawingToTheNext) {
  auto root = Layer::make();
  root->setFrame({0, 0, 90, 60});
  auto card = Layer::make();
  card->setFrame({20, 15, 40, 24});
  card->setBackgroundColor(Color::white());
  card->setCornerRadius(6);
  card->setShadowOpacity(0.8);
  card->setShadowRadius(6);
  card->setShadowOffset({2, -3});
  root->addSublayer(card);

  const Bitmap first = *renderToBitmap(*root, {90, 60});
  EXPECT_EQ(renderToBitmap(*root, {90, 60})->pixels, first.pixels) << "the same again";
  EXPECT_EQ(renderedAfresh(*root, {90, 60}).pixels, first.pixels);
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  for (const Change& change : {Change{"a wider body", [&] { card->setBounds({0, 0, 50, 24}); }},
                               Change{"a body moved", [&] { card->setPosition({10, 20}); }},
                               Change{"rounder corners", [&] { card->setCornerRadius(12); }},
                               Change{"a half-clear body", [&] { card->setBackgroundColor(Color{1, 1, 1, 0.5}); }},
                               Change{"a longer offset", [&] { card->setShadowOffset({4, -6}); }},
                               Change{"a red shadow", [&] { card->setShadowColor(Color::rgb255(200, 0, 0)); }}}) {
    const Bitmap before = *renderToBitmap(*root, {90, 60});
    Transaction::begin();
    Transaction::setDisableActions(true);
    change.apply();
    Transaction::commit();
    const Bitmap after = *renderToBitmap(*root, {90, 60});
    EXPECT_NE(after.pixels, before.pixels) << change.what;
    EXPECT_EQ(after.pixels, renderedAfresh(*root, {90, 60}).pixels) << change.what;
  }
}

// A shadow cast in a space the device shows unturned is worked out on its
// body's alpha, one cast in a turned space from shifted copies of the body:
// a square turned half round with its shadow's offset casts what the square
// unturned casts with the offset reversed, to a few levels.
TEST_F(RendererTest, AShadowComesOutAlikeWhetherItsSpaceIsTurnedOrNot) {
  auto picture = [](double turn, Size offset) {
    auto root = Layer::make();
    root->setFrame({0, 0, 80, 80});
    root->setBackgroundColor(Color::white());
    auto card = Layer::make();
    card->setFrame({24, 24, 32, 32});
    card->setBackgroundColor(Color::rgb255(80, 90, 190));
    card->setCornerRadius(5);
    card->setShadowOpacity(0.8);
    card->setShadowRadius(9);
    card->setShadowOffset(offset);
    card->setTransform(Transform3D::rotationZ(turn));
    root->addSublayer(card);
    return *renderToBitmap(*root, {80, 80});
  };
  auto largestGap = [](const Bitmap& a, const Bitmap& b) {
    int gap = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        gap = std::max(gap, std::abs(static_cast<int>(a.pixels[i] >> shift & 0xff) -
                                     static_cast<int>(b.pixels[i] >> shift & 0xff)));
      }
    }
    return gap;
  };
  const Bitmap turned = picture(std::numbers::pi, {3, -2});
  const Bitmap reversed = picture(0, {-3, 2});
  ASSERT_EQ(turned.pixels.size(), reversed.pixels.size());
  // The copies each round to a level: their sum strays by a few.
  EXPECT_LE(largestGap(turned, reversed), 6);
  EXPECT_GT(largestGap(picture(0, {3, -2}), reversed), 20) << "the offset shows";
}

// A translucent or shadowed layer is drawn offscreen first; whatever its
// subtree draws outside the layer's own bounds must come along.
TEST_F(RendererTest, AGroupKeepsWhatItsSubtreeDrawsBeyondItsBounds) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<Layer>()> make;
  };
  const Case cases[] = {
      {"a sublayer beside it",
       [] {
         auto l = Layer::make();
         l->setFrame({60, 10, 10, 10});
         l->setBackgroundColor(Color::rgb255(200, 30, 30));
         return l;
       }},
      {"a turned sublayer",
       [] {
         auto l = Layer::make();
         l->setFrame({5, 5, 30, 8});
         l->setBackgroundColor(Color::rgb255(30, 200, 30));
         l->setTransform(Transform3D::rotationZ(0.7));
         return l;
       }},
      {"a mitred stroke past its path",
       [] {
         auto l = ShapeLayer::make();
         l->setFrame({0, 0, 20, 20});
         Path p;
         p.moveTo({2, 2});
         p.lineTo({18, 6});
         p.lineTo({2, 10});
         l->setPath(p);
         l->setFillColor(std::nullopt);
         l->setStrokeColor(Color::rgb255(30, 30, 200));
         l->setLineWidth(6);
         return l;
       }},
      {"a string longer than its layer",
       [] {
         auto l = labelLayer("Connecting to the nearest server", Font::system(12), 20, 16);
         l->setWrapped(false);
         return l;
       }},
  };
  for (const Case& c : cases) {
    auto picture = [&](double opacity, double shadow) {
      auto root = Layer::make();
      root->setFrame({0, 0, 120, 40});
      auto group = Layer::make();
      group->setFrame({10, 10, 20, 20});
      group->setOpacity(opacity);
      group->setShadowOpacity(shadow);
      group->setShadowOffset({0, 0});
      group->addSublayer(c.make());
      root->addSublayer(group);
      return *renderToBitmap(*root, {120, 40});
    };
    const Bitmap plain = picture(1, 0), translucent = picture(0.5, 0), shadowed = picture(1, 1);
    int inked = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
      const std::uint32_t alpha = plain.pixels[i] >> 24;
      if (alpha == 0) continue;
      ++inked;
      EXPECT_NEAR(static_cast<double>(translucent.pixels[i] >> 24), alpha * 0.5, 1.5) << c.what << " at pixel " << i;
      if (alpha == 255) {
        EXPECT_EQ(shadowed.pixels[i], plain.pixels[i]) << c.what << " at pixel " << i;
      }
    }
    EXPECT_GT(inked, 20) << c.what;
  }
}

// A square picture of one colour, `side` pixels a side.
Bitmap swatch(Color color, int side) {
  Bitmap b;
  b.width = b.height = side;
  const auto channel = [](double v, int shift) { return static_cast<std::uint32_t>(v * 255) << shift; };
  b.pixels.assign(static_cast<std::size_t>(side * side),
                  0xff000000u | channel(color.red, 16) | channel(color.green, 8) | channel(color.blue, 0));
  return b;
}

TEST_F(RendererTest, AnImageFileWrittenAgainIsReadAgain) {
  // A small picture is kept decoded, a large one (a backdrop) while drawing
  // after drawing uses it: both draw the file as it stands.
  for (const int side : {4, 320}) {
    SCOPED_TRACE(side);
    const auto file = folder_ / ("swatch" + std::to_string(side) + ".png");
    ASSERT_TRUE(writePNG(swatch(Color::rgb255(255, 0, 0), side), file).isSuccess());
    auto root = Layer::make();
    root->setFrame({0, 0, 4, 4});
    root->setContents(Image::fromPNG(file));
    EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u);
    EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u);
    ASSERT_TRUE(writePNG(swatch(Color::rgb255(0, 0, 255), side), file).isSuccess());
    EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xff0000ffu);
  }
}

TEST_F(RendererTest, APictureDecodedAheadIsTheFileAsItStandsWhenDrawn) {
  // The first drawing takes what was decoded ahead; a file written again
  // since is decoded anew rather than drawn as it was.
  for (const int side : {4, 320}) {
    SCOPED_TRACE(side);
    const auto file = folder_ / ("ahead" + std::to_string(side) + ".png");
    ASSERT_TRUE(writePNG(swatch(Color::rgb255(255, 0, 0), side), file).isSuccess());
    decodeAhead(file);
    auto root = Layer::make();
    root->setFrame({0, 0, 4, 4});
    root->setContents(Image::fromPNG(file));
    EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u);
    decodeAhead(file);
    ASSERT_TRUE(writePNG(swatch(Color::rgb255(0, 0, 255), side + 1), file).isSuccess());
    root->setContents(Image::fromPNG(file));
    EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xff0000ffu);
  }
}

TEST_F(RendererTest, ALargePictureIsKeptOnlyWhileDrawingAfterDrawingUsesIt) {
  // The file is spoilt behind the cache's back (same size, same time): a
  // picture kept draws as before, one decoded again draws nothing.
  const auto file = folder_ / "backdrop.png";
  ASSERT_TRUE(writePNG(swatch(Color::rgb255(255, 0, 0), 320), file).isSuccess());
  auto root = Layer::make();
  root->setFrame({0, 0, 4, 4});
  root->setContents(Image::fromPNG(file));
  EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u);
  const auto written = std::filesystem::last_write_time(file);
  const auto size = std::filesystem::file_size(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
  std::filesystem::last_write_time(file, written);
  EXPECT_EQ(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u) << "decoded again for the next drawing";
  auto without = Layer::make();
  without->setFrame({0, 0, 4, 4});
  ASSERT_TRUE(renderToBitmap(*without, {4, 4}).isSuccess());
  EXPECT_NE(renderToBitmap(*root, {4, 4})->pixels[5], 0xffff0000u) << "kept after a drawing without it";
}

}  // namespace
}  // namespace vessora::quartz
