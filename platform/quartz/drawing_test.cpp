/*
 * Checks what drawing calls record and what text measures to, without comparing any rendered
 * pixels. The drawing tests read back the operations a context or an image kept, so colour,
 * transform and compositing are seen as they stood at each call. The text tests ask pango and the
 * measuring functions about real faces, so they need League Spartan installed with its five
 * upright styles, and the image test needs its named pictures. Measurements are kept per thread,
 * which the last test uses to compare a kept answer with a fresh one.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <thread>

#include "platform/quartz/font.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {
namespace {

TEST(Colors, ComeFromComponentsOutOf255) {
  const Color c = Color::rgb255(229, 93, 129);
  EXPECT_DOUBLE_EQ(c.red, 229 / 255.0);
  EXPECT_DOUBLE_EQ(c.green, 93 / 255.0);
  EXPECT_DOUBLE_EQ(c.blue, 129 / 255.0);
  EXPECT_EQ(c.alpha, 1.0);
}

TEST(GraphicsContextRecording, FillsWithTheStateOfTheMoment) {
  GraphicsContext context({100, 20});
  context.saveGState();
  context.setFillColor(Color::rgb255(25, 33, 70));
  context.translate(1, 1);
  context.fillEllipse({0, 0, 10, 10});
  context.restoreGState();
  context.fillEllipse({0, 0, 10, 10});
  // One moveTo, one arc and one close stay a single subpath, which the count below relies on.
  context.path().moveTo({0, 10});
  context.path().addArcToPoint({0, 0}, {50, 0}, 5);
  context.path().closeSubpath();
  context.setFillColor(Color::white());
  context.fillPath(FillRule::evenOdd);

  const auto& ops = context.operations();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].color, Color::rgb255(25, 33, 70));
  // The ellipse in a 10 by 10 box starts at the middle of its right edge, (10, 5); translating by
  // (1, 1) makes that (11, 6).
  EXPECT_EQ(ops[0].path.elements()[0].points[0], (Point{11, 6})) << "moved by the translation";
  EXPECT_EQ(ops[1].color, Color::black()) << "colour restored";
  EXPECT_EQ(ops[1].path.elements()[0].points[0], (Point{10, 5})) << "translation restored";
  EXPECT_EQ(ops[2].fillRule, FillRule::evenOdd);
  EXPECT_EQ(ops[2].color, Color::white());
  EXPECT_EQ(ops[2].path.subpathCount(), 1);
  EXPECT_TRUE(context.path().isEmpty()) << "filling consumes the path";
}

TEST(Images, NamedImagesAndTemplateTint) {
  auto cancel = Image::named("search_cancel");
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->isTemplate());
  EXPECT_EQ(cancel->size(), (Size{12, 12}));

  const Color tint = Color::rgb255(122, 134, 190);
  // Qualified because the variable being declared already hides the function's name inside its own
  // initializer.
  auto tinted = quartz::tinted(cancel, tint);
  ASSERT_TRUE(tinted);
  EXPECT_FALSE(tinted->isTemplate());
  EXPECT_EQ(tinted->size(), cancel->size());
  const auto& ops = tinted->operations();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, DrawOperation::Kind::image);
  EXPECT_EQ(ops[0].image, cancel);
  EXPECT_EQ(ops[0].compositing, CompositingOperation::sourceOver);
  EXPECT_EQ(ops[1].kind, DrawOperation::Kind::fill);
  // Source-atop paints only where the image drawn just before has coverage, so the tint takes the
  // template's shape instead of filling the whole rectangle.
  EXPECT_EQ(ops[1].compositing, CompositingOperation::sourceAtop);
  EXPECT_EQ(ops[1].color, tint);

  auto arrow = Image::named("arrow");
  ASSERT_TRUE(arrow);
  EXPECT_FALSE(arrow->isTemplate());
  EXPECT_EQ(quartz::tinted(arrow, tint), arrow) << "a plain image is returned as it is";
  EXPECT_EQ(Image::named("no-such-image"), nullptr);
}

// A named face's weight is what picks it within the family: pango must load
// the face of that name, not its neighbour (the family's Regular weighs
// 350, nearer Medium's 500 than a standard 400 would be).
TEST(Text, EachNamedFaceLoadsTheFaceOfThatName) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  for (const char* style : {"Light", "Regular", "Medium", "SemiBold", "Bold"}) {
    const auto font = Font::named(std::string("Spartan-") + style, 12);
    ASSERT_TRUE(font) << style;
    // Built from the same family, weight and absolute size that measuring uses, so pango is asked
    // the question the real code asks.
    PangoFontDescription* wanted = pango_font_description_new();
    pango_font_description_set_family(wanted, font->family.c_str());
    pango_font_description_set_weight(wanted, static_cast<PangoWeight>(font->weight));
    pango_font_description_set_absolute_size(wanted, 12 * PANGO_SCALE);
    PangoFont* loaded = pango_context_load_font(context, wanted);
    ASSERT_NE(loaded, nullptr) << style;
    // Pango settles for the nearest face when none matches exactly, so the loaded face is
    // described again and its own weight compared with the one requested.
    PangoFontDescription* got = pango_font_describe(loaded);
    EXPECT_EQ(pango_font_description_get_weight(got), font->weight) << style;
    EXPECT_EQ(pango_font_description_get_style(got), PANGO_STYLE_NORMAL) << style;
    pango_font_description_free(got);
    g_object_unref(loaded);
    pango_font_description_free(wanted);
  }
  g_object_unref(context);
}

TEST(Text, SpartanFacesAreMeasuredWithTheRealFonts) {
  auto regular = Font::named("Spartan-Regular", 10);
  auto semibold = Font::named("Spartan-SemiBold", 10);
  ASSERT_TRUE(regular);
  ASSERT_TRUE(semibold);
  // The first name has the right prefix but no installed style called Wide; the second is turned
  // away at the prefix, before any face is looked up.
  EXPECT_FALSE(Font::named("Spartan-Wide", 10));
  EXPECT_FALSE(Font::named("Helvetica", 10));
  EXPECT_EQ(Font::namedOrSystem("Spartan-Wide", 10), Font::system(10));

  // League Spartan Regular (2000 units per em) sets "Tap here" in 7035
  // units once "Ta" is kerned, and its ascender and descender span 1840.
  const Size tap = measureText("Tap here", *regular);
  // 7035 / 2000 * 10 = 35.175 points wide, and 1840 / 2000 * 10 = 9.2 high.
  EXPECT_NEAR(tap.width, 35.175, 0.01);
  EXPECT_NEAR(tap.height, 9.2, 0.01);
  // Width grows in step with size because hinted metrics and rounded glyph positions are turned
  // off in the measuring context.
  EXPECT_NEAR(measureText("Tap here", regular->withSize(20)).width, 2 * tap.width, 0.01);
  EXPECT_GT(measureText("Tap here", *semibold).width, tap.width);
  EXPECT_EQ(measureText("", *regular).width, 0);

  const FontMetrics m = fontMetrics(*regular);
  // Cap height is read from the face's tables through HarfBuzz, apart from pango's metrics, so it
  // gets bounds of its own.
  EXPECT_GT(m.capHeight, 5);
  EXPECT_LT(m.capHeight, m.ascender);
  EXPECT_GT(m.lineHeight, 0);

  auto label = TextLayer::make();
  label->setString("Tap here");
  label->setFont(*regular);
  // The font came in at 10 points; the layer's own size must win, so the width expected is that at
  // 20.
  label->setFontSize(20);
  EXPECT_EQ(label->preferredFrameSize().width, measureText("Tap here", regular->withSize(20)).width);
}

// Measured on a thread of its own, with nothing kept from before.
template <typename Measure>
auto measuredAfresh(Measure measure) {
  // The kept measurements are thread-local, so a new thread starts with none; joining before the
  // return makes the result complete when it is read.
  decltype(measure()) out{};
  std::thread([&] { out = measure(); }).join();
  return out;
}

TEST(Text, AMeasurementAskedAgainAnswersForItsOwnTextFaceAndWidth) {
  const Font regular = *Font::named("Spartan-Regular", 12);
  struct Case {
    std::string text;
    Font font;
    double width;
  };
  // Neighbouring cases differ from "Connected" in one part of the lookup key: text, weight, size
  // or slant. The last two differ only in width. A key that left one out would return another
  // case's answer.
  const Case cases[] = {
      {"Connecting", regular, 200},
      {"Connected", regular, 200},
      {"Connected", *Font::named("Spartan-SemiBold", 12), 200},
      {"Connected", regular.withSize(13), 200},
      {"Connected", regular.slanted(), 200},
      {"Connect to the fastest server", regular, 200},
      {"Connect to the fastest server", regular, 60},
  };
  // Every case measured once, so that the second round could be answered
  // from what the first one kept.
  for (const Case& c : cases) {
    // The results are dropped on purpose; the calls only fill this thread's stores, and seven
    // cases stay far below the 2048 entries at which a store is emptied.
    measureText(c.text, c.font);
    measureWrappedText(c.text, c.font, c.width);
    fontMetrics(c.font);
  }
  for (const Case& c : cases) {
    const std::string what = c.text + " at " + std::to_string(c.font.pointSize) + " pt, " +
                             std::to_string(c.font.weight) + (c.font.italic ? " slanted" : "") + ", " +
                             std::to_string(c.width) + " wide";
    // Compared exactly, without a tolerance: a kept answer is the very value measured before, and
    // the same input shapes the same way on another thread.
    EXPECT_EQ(measureText(c.text, c.font), measuredAfresh([&] { return measureText(c.text, c.font); })) << what;
    const auto wrapped = measureWrappedText(c.text, c.font, c.width);
    const auto fresh = measuredAfresh([&] { return measureWrappedText(c.text, c.font, c.width); });
    EXPECT_EQ(wrapped.size, fresh.size) << what;
    EXPECT_EQ(wrapped.lines, fresh.lines) << what;
    EXPECT_EQ(fontMetrics(c.font).lineHeight, measuredAfresh([&] { return fontMetrics(c.font); }).lineHeight) << what;
  }
  // Shows that the narrow case really wraps and that the two similar words really differ in size;
  // otherwise a mixed-up answer could pass the comparisons above.
  EXPECT_GT(measureWrappedText(cases[6].text, regular, 60).lines, 1);
  EXPECT_NE(measureText("Connecting", regular), measureText("Connected", regular));
}

}  // namespace
}  // namespace vessora::quartz
