#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/gallery/test/gallery_test_support.h"

namespace vessora {
namespace {

// One reference picture per page, named after it: a page added anywhere
// adds its picture here, and a picture changed on purpose is replaced in
// the same commit.
const std::filesystem::path kReferences = VESSORA_GALLERY_REFERENCES;

quartz::Bitmap read(const std::filesystem::path& file) { return gallery::readPicture(file); }

TEST(Gallery, EveryPageLooksLikeItsReference) {
  // As a person runs it: without the leak-check suppressions the tests get.
  // The leak check still leaves the libraries' dynamic thread-local blocks
  // to its heap scan, as for every test: following them itself, it crashes
  // at exit now and then.
  testing::ScopedEnvironment plain("LSAN_OPTIONS", "intercept_tls_get_addr=0");
  gallery::expectEveryPageLooksLikeItsReference(VESSORA_GALLERY_PROGRAM, gallery::pages(), kReferences,
                                                VESSORA_GALLERY_CHANGED);
}

// The comparison must see the faults people look for: a row drawn upside
// down, a shape gone. A few pixels a shade apart are not one.
TEST(Gallery, ComparisonCatchesAMirroredRowOrALostShapeButNotAShade) {
  const auto menu = read(kReferences / "menu.png");
  ASSERT_GT(menu.height, 60);
  auto mirrored = menu;
  for (int y = 0; y < 15; ++y) {  // the band of the second row, 30 to 60 points down
    std::swap_ranges(mirrored.pixels.begin() + (30 + y) * menu.width, mirrored.pixels.begin() + (31 + y) * menu.width,
                     mirrored.pixels.begin() + (59 - y) * menu.width);
  }
  EXPECT_FALSE(gallery::matches(gallery::compare(mirrored, menu)));

  const auto buttons = read(kReferences / "connect-button.png");
  auto lost = buttons;
  const std::uint32_t background = buttons.pixel(2, 2);
  for (int y = 20; y < 120; ++y) {  // the connected button, far right
    std::fill(lost.pixels.begin() + y * buttons.width + 300, lost.pixels.begin() + y * buttons.width + 400, background);
  }
  EXPECT_FALSE(gallery::matches(gallery::compare(lost, buttons)));

  auto shaded = buttons;
  for (int x = 0; x < 20; ++x) shaded.pixels[static_cast<size_t>(x)] ^= 0x00101010;
  EXPECT_TRUE(gallery::matches(gallery::compare(shaded, buttons)));
  EXPECT_FALSE(gallery::compare(menu, buttons).sameSize);
}

}  // namespace
}  // namespace vessora
