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

}  // namespace
}  // namespace vessora::appkit
