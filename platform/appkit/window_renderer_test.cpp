#include "platform/appkit/window_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/appkit/button.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"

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

}  // namespace
}  // namespace vessora::appkit
