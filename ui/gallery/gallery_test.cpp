#include <gtest/gtest.h>

#include <fstream>

#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"
#include "ui/gallery/gallery_pages.h"

namespace vessora {
namespace {

// Width and height from a PNG's header, or nothing when it is not one.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header)) return std::nullopt;
  auto word = [&](int at) {
    return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
           uint32_t(header[at + 3]);
  };
  return std::pair{word(16), word(20)};
}

TEST(Gallery, DrawsEveryPageToAPngOfItsSize) {
  testing::TempFolder folder;
  auto result = system::runCommand(VESSORA_GALLERY_PROGRAM, {folder.path().string()});
  ASSERT_FALSE(result.failed()) << result.error;
  for (const auto& page : gallery::pages()) {
    SCOPED_TRACE(page.name);
    const auto file = folder.path() / (page.name + ".png");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 100u);
    auto size = pngSize(file);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, static_cast<uint32_t>(page.size.width));
    EXPECT_EQ(size->second, static_cast<uint32_t>(page.size.height));
  }
}

}  // namespace
}  // namespace vessora
