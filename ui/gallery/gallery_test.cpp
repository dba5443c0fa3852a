#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/quartz/renderer.h"
#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"
#include "ui/gallery/gallery_pages.h"
#include "ui/gallery/picture_comparison.h"

namespace vessora {
namespace {

// One reference picture per page, named after it: a page added anywhere
// adds its picture here, and a picture changed on purpose is replaced in
// the same commit.
const std::filesystem::path kReferences = VESSORA_GALLERY_REFERENCES;
// Pictures that differ from their reference are left here to be looked at.
const std::filesystem::path kChanged = VESSORA_GALLERY_CHANGED;

quartz::Bitmap read(const std::filesystem::path& file) {
  auto picture = quartz::readPNG(file);
  EXPECT_TRUE(picture.isSuccess()) << "cannot read " << file;
  return picture.isSuccess() ? picture.value() : quartz::Bitmap{};
}

TEST(Gallery, EveryPageLooksLikeItsReference) {
  testing::TempFolder folder;
  // As a person runs it: without the leak-check settings the tests get.
  testing::ScopedEnvironment plain("LSAN_OPTIONS", std::nullopt);
  auto result = system::runCommand(VESSORA_GALLERY_PROGRAM, {folder.path().string()});
  ASSERT_FALSE(result.failed()) << "the gallery exits 0: " << result.error;
  std::set<std::string> names;
  for (const auto& page : gallery::pages()) {
    SCOPED_TRACE(page.name);
    names.insert(page.name + ".png");
    const auto fresh = folder.path() / (page.name + ".png");
    const auto picture = read(fresh);
    EXPECT_EQ(picture.width, static_cast<int>(page.size.width));
    EXPECT_EQ(picture.height, static_cast<int>(page.size.height));
    const auto reference = kReferences / (page.name + ".png");
    ASSERT_TRUE(std::filesystem::exists(reference)) << "a new page needs its reference picture: look at " << fresh
                                                    << " and add it as " << reference;
    const auto difference = gallery::compare(picture, read(reference));
    if (!gallery::matches(difference)) {
      std::filesystem::create_directories(kChanged);
      std::filesystem::copy_file(fresh, kChanged / fresh.filename(), std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(gallery::matches(difference))
        << difference.differingPixels << " pixels (" << difference.share * 100 << " %) differ; look at "
        << kChanged / fresh.filename() << " and, if the change is meant, copy it over " << reference;
  }
  for (const auto& entry : std::filesystem::directory_iterator(kReferences)) {
    EXPECT_TRUE(names.count(entry.path().filename().string())) << "no page draws " << entry.path();
  }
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
