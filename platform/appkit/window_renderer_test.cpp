#include "platform/appkit/window_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/appkit/button.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/bezier_path.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::appkit {
namespace {

class WindowRendererTest : public test::AppKitTest {};

TEST_F(WindowRendererTest, RendersAWindowWithControlsToAPNG) {
  auto w = shownWindow({200, 200, 300, 160}, style::borderless);
  w->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
  auto root = w->contentView();
  auto title = TextField::labelWithString("Quit VessoraVPN");
  title->setTextColor(quartz::Color::rgb255(122, 134, 190));
  title->setFont(quartz::Font::system(16));
  title->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto ok = Button::withTitle("Connect");
  ok->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(title);
  root->addSubview(ok);
  LayoutConstraint::activate({title->centerXAnchor().equalTo(root->centerXAnchor()),
                              title->topAnchor().equalTo(root->topAnchor(), 20),
                              ok->centerXAnchor().equalTo(root->centerXAnchor()),
                              ok->bottomAnchor().equalTo(root->bottomAnchor(), -20)});

  const auto dir = std::filesystem::temp_directory_path() / ("appkit-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "window.png";
  ASSERT_TRUE(renderWindowToPNG(*w, file, 2).isSuccess());
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_EQ(w->layer()->position(), (quartz::Point{200, 200})) << "the window stays where it was";
  if (!std::getenv("VESSORA_KEEP_RENDER")) std::filesystem::remove_all(dir);
}

class Flipped : public View {
 public:
  using View::View;
  bool isFlipped() const override { return true; }
};

ViewPtr swatch(Rect frame, quartz::Color color) {
  auto v = make<View>(frame);
  v->layer()->setBackgroundColor(color);
  return v;
}

// Each view keeps its own sense of y in the picture, however its
// ancestors count theirs: a low strip is drawn low in a view whose y grows
// upwards and high in one whose y grows downwards.
TEST_F(WindowRendererTest, DrawsEachViewTheWayItsOwnYGrows) {
  const auto red = quartz::Color::rgb255(255, 0, 0), blue = quartz::Color::rgb255(0, 0, 255);
  auto w = shownWindow({0, 0, 120, 100}, style::borderless);
  w->setBackgroundColor(quartz::Color::black());
  auto flipped = make<Flipped>(Rect{0, 0, 120, 100});
  w->contentView()->addSubview(flipped);
  // Flipped: y 0 is the top edge, so this column sits 10 points from the top.
  auto plain = make<View>(Rect{0, 10, 40, 80});
  flipped->addSubview(plain);
  plain->addSubview(swatch({0, 0, 40, 20}, red));
  auto nestedFlipped = make<Flipped>(Rect{60, 10, 40, 80});
  flipped->addSubview(nestedFlipped);
  nestedFlipped->addSubview(swatch({0, 0, 40, 20}, blue));

  auto picture = renderWindow(*w);
  ASSERT_TRUE(picture.isSuccess());
  // In picture coordinates (y up): the plain column spans 10..90.
  EXPECT_EQ(picture.value().colorAt(20, 15), red) << "the low strip of a view inside a flipped one is at its bottom";
  EXPECT_EQ(picture.value().colorAt(20, 85), quartz::Color::black());
  EXPECT_EQ(picture.value().colorAt(80, 85), blue) << "a flipped view's first strip is at its top";
  EXPECT_EQ(picture.value().colorAt(80, 15), quartz::Color::black());
}

// What animated frames are drawn over: a label and a disc the moving
// things cross, so an area drawn short or misplaced shows.
std::shared_ptr<Window> sceneWindow() {
  auto w = make<Window>(Rect{100, 100, 240, 160}, style::borderless);
  w->makeKeyAndOrderFront();
  w->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
  auto label = TextField::labelWithString("Connect to VessoraVPN");
  label->setFrame({10, 120, 220, 24});
  w->contentView()->addSubview(label);
  auto disc = quartz::ShapeLayer::make();
  disc->setFrame({0, 0, 240, 160});
  quartz::BezierPath circle;
  circle.appendArc({120, 70}, 40, 0, 360, false);
  disc->setPath(circle.cgPath());
  disc->setFillColor(quartz::Color::rgb255(46, 51, 80));
  w->contentView()->layer()->addSublayer(disc);
  return w;
}

std::shared_ptr<quartz::BasicAnimation> endless(const std::string& keyPath, quartz::Value from, quartz::Value to,
                                                double seconds) {
  auto animation = quartz::BasicAnimation::make(keyPath);
  animation->fromValue = std::move(from);
  animation->toValue = std::move(to);
  animation->duration = seconds;
  animation->repeatCount = quartz::Animation::infinity;
  return animation;
}

// An arc of the connect button: a wide stroke with round caps on a layer
// as large as the button, turning about its centre.
std::shared_ptr<quartz::ShapeLayer> arc(quartz::Rect frame) {
  auto layer = quartz::ShapeLayer::make();
  layer->setFrame(frame);
  quartz::BezierPath path;
  path.appendArc({frame.size.width / 2, frame.size.height / 2}, frame.size.width / 2 - 6, 20, 110, false);
  layer->setPath(path.cgPath());
  layer->setFillColor(std::nullopt);
  layer->setStrokeColor(quartz::Color::rgb255(254, 147, 67));
  layer->setLineWidth(6);
  layer->setLineCap(quartz::LineCap::round);
  layer->addAnimation(endless("transform.rotation.z", 0.0, 6.283185307179586, 9));
  return layer;
}

struct AnimatedCase {
  const char* name;
  double scale;
  // The layer added to the content view's layer, its animations running.
  std::function<std::shared_ptr<quartz::Layer>()> make;
};

const AnimatedCase kAnimatedCases[] = {
    {"a turning arc", 1, [] { return arc({90, 40, 60, 60}); }},
    {"a moving layer", 1,
     [] {
       auto layer = quartz::Layer::make();
       layer->setFrame({20, 20, 30, 24});
       layer->setBackgroundColor(quartz::Color::rgb255(40, 215, 153));
       layer->setCornerRadius(6);
       layer->addAnimation(endless("position", quartz::Point{35, 32}, quartz::Point{200, 110}, 2));
       return layer;
     }},
    {"a layer moving over a label", 1,
     [] {
       auto layer = quartz::Layer::make();
       layer->setFrame({20, 112, 16, 14});
       layer->setBackgroundColor(quartz::Color::rgb255(255, 216, 8));
       layer->addAnimation(endless("position", quartz::Point{28, 119}, quartz::Point{220, 127}, 2));
       return layer;
     }},
    {"a still layer carried by a moving one", 1,
     [] {
       // It moves further in a step than the rider is wide: a frame that
       // took the rider's place from an earlier one would leave it out.
       auto carrier = quartz::Layer::make();
       carrier->setFrame({10, 40, 20, 20});
       auto rider = quartz::Layer::make();
       rider->setFrame({2, 2, 16, 16});
       rider->setBackgroundColor(quartz::Color::rgb255(229, 93, 129));
       rider->setShadowOpacity(0.5);
       carrier->addSublayer(rider);
       carrier->addAnimation(endless("position", quartz::Point{20, 50}, quartz::Point{220, 60}, 0.8));
       return carrier;
     }},
    {"a sublayer its superlayer's animation moves", 1,
     [] {
       auto holder = quartz::Layer::make();
       holder->setFrame({0, 0, 240, 160});
       auto dot = quartz::Layer::make();
       dot->setName("dot");
       dot->setFrame({10, 40, 16, 16});
       dot->setBackgroundColor(quartz::Color::rgb255(94, 215, 117));
       holder->addSublayer(dot);
       holder->addAnimation(endless("sublayers.dot.position", quartz::Point{20, 50}, quartz::Point{220, 60}, 0.8));
       return holder;
     }},
    {"a layer with a shadow", 2,
     [] {
       auto layer = quartz::Layer::make();
       layer->setFrame({60, 50, 40, 30});
       layer->setBackgroundColor(quartz::Color::rgb255(229, 93, 129));
       layer->setShadowOpacity(0.7);
       layer->setShadowRadius(8);
       layer->setShadowOffset({3, -4});
       layer->addAnimation(endless("position", quartz::Point{80, 65}, quartz::Point{170, 90}, 3));
       return layer;
     }},
    {"an arc in a turned, scaled and offset parent", 2,
     [] {
       auto parent = quartz::Layer::make();
       parent->setFrame({70, 30, 90, 90});
       parent->setTransform(quartz::Transform3D::scale(1.2, 0.8).then(quartz::Transform3D::rotationZ(0.5)));
       parent->addSublayer(arc({15, 15, 60, 60}));
       return parent;
     }},
    {"a turning layer on a shadowed disc, whose shadow it shapes", 1,
     [] {
       auto parent = quartz::Layer::make();
       parent->setFrame({60, 30, 100, 100});
       parent->setBackgroundColor(quartz::Color::rgb255(71, 80, 130));
       parent->setCornerRadius(50);
       parent->setShadowOpacity(0.8);
       parent->setShadowRadius(10);
       parent->setShadowOffset({0, -6});
       auto bar = quartz::Layer::make();
       bar->setFrame({35, 10, 30, 8});
       bar->setBackgroundColor(quartz::Color::rgb255(255, 216, 8));
       bar->addAnimation(endless("transform.rotation.z", 0.0, 6.283185307179586, 4));
       parent->addSublayer(bar);
       return parent;
     }},
};

void takeInto(quartz::Bitmap& picture, const WindowFrame& frame) {
  for (int row = 0; row < frame.area.height; ++row) {
    for (int column = 0; column < frame.area.width; ++column) {
      picture.pixels[static_cast<std::size_t>(frame.area.y + row) * static_cast<std::size_t>(picture.width) +
                     static_cast<std::size_t>(frame.area.x + column)] = frame.pixels.pixel(column, row);
    }
  }
}

int differingPixels(const quartz::Bitmap& a, const quartz::Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
  return differ;
}

// The largest difference of one channel of one pixel, in levels of 255.
int largestDifference(const quartz::Bitmap& a, const quartz::Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return 255;
  int largest = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16, 24}) {
      const int x = static_cast<int>((a.pixels[i] >> shift) & 0xff), y = static_cast<int>((b.pixels[i] >> shift) & 0xff);
      largest = std::max(largest, std::abs(x - y));
    }
  }
  return largest;
}

class WindowPainterTest : public test::AppKitTest {};

// A frame drawn only where animations move, laid over the last one, is the
// picture a whole redraw makes at the same moment, pixel for pixel but for
// a level or two of antialiasing on the edges of shapes the area cuts
// (cairo steps a cut edge from the cut).
TEST_F(WindowPainterTest, AFrameDrawnWhereAnimationsMoveIsTheWholePicture) {
  for (const auto& c : kAnimatedCases) {
    SCOPED_TRACE(c.name);
    auto w = sceneWindow();
    w->contentView()->layer()->addSublayer(c.make());
    WindowPainter painter;
    auto first = painter.draw(*w, c.scale);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->whole);
    quartz::Bitmap shown = first->pixels;
    for (int step = 0; step < 4; ++step) {
      clock_.advance(std::chrono::milliseconds(170));
      auto frame = painter.draw(*w, c.scale);
      ASSERT_TRUE(frame);
      EXPECT_FALSE(frame->whole);
      ASSERT_FALSE(frame->area.isEmpty());
      EXPECT_LT(frame->area.width * frame->area.height, shown.width * shown.height / 2) << "not the window";
      takeInto(shown, *frame);
      auto whole = renderWindow(*w, c.scale);
      ASSERT_TRUE(whole);
      EXPECT_LE(largestDifference(shown, *whole), 2) << "step " << step;
    }
    w->close();
  }
}

// The area of a turning arc is where it sweeps, not the window, nor the box
// around its layer's turned box.
TEST_F(WindowPainterTest, ATurningArcsAreaStaysWhereItSweeps) {
  auto w = sceneWindow();
  w->contentView()->layer()->addSublayer(arc({90, 40, 60, 60}));
  WindowPainter painter;
  ASSERT_TRUE(painter.draw(*w));
  for (int step = 0; step < 8; ++step) {
    clock_.advance(std::chrono::milliseconds(500));
    auto frame = painter.draw(*w);
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->whole);
    // The arc lies on a circle of radius 24 about the middle of its layer,
    // (120, 90) with rows counted from the top of the 160-point window; its
    // stroke is 6 wide, and a pixel more either way is antialiasing.
    const double reach = 24 + 3 + 2;
    EXPECT_GE(frame->area.x, 120 - reach);
    EXPECT_GE(frame->area.y, 90 - reach);
    EXPECT_LE(frame->area.x + frame->area.width, 120 + reach);
    EXPECT_LE(frame->area.y + frame->area.height, 90 + reach);
  }
}

TEST_F(WindowPainterTest, AModelChangeDrawsWholeAndAStillWindowDrawsNothing) {
  auto w = sceneWindow();
  auto turning = arc({90, 40, 60, 60});
  w->contentView()->layer()->addSublayer(turning);
  WindowPainter painter;
  ASSERT_TRUE(painter.draw(*w));
  clock_.advance(std::chrono::milliseconds(100));
  auto moving = painter.draw(*w);
  ASSERT_TRUE(moving);
  EXPECT_FALSE(moving->whole);

  // Far from the arc, while it turns.
  clock_.advance(std::chrono::milliseconds(100));
  w->setBackgroundColor(quartz::Color::rgb255(60, 20, 20));
  auto changed = painter.draw(*w);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->whole);
  auto whole = renderWindow(*w);
  ASSERT_TRUE(whole);
  EXPECT_EQ(differingPixels(changed->pixels, *whole), 0);

  turning->removeAllAnimations();
  auto stopped = painter.draw(*w);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->whole) << "the arc rests where the model has it";
  clock_.advance(std::chrono::milliseconds(100));
  auto still = painter.draw(*w);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->whole);
  EXPECT_TRUE(still->area.isEmpty());
}

}  // namespace
}  // namespace vessora::appkit
