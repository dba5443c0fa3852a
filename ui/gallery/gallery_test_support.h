#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"
#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// Width and height from a PNG's header, or nothing when it is not one.
inline std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  auto word = [&](int at) {
    return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
           uint32_t(header[at + 3]);
  };
  if (std::string_view(reinterpret_cast<const char*>(header + 12), 4) != "IHDR") return std::nullopt;
  return std::pair{word(16), word(20)};
}

// Runs a gallery program into a fresh folder and expects every page there
// as a PNG of the page's size.
inline void expectEveryPageDrawn(const char* program, const std::vector<Page>& pages) {
  testing::TempFolder folder;
  auto result = system::runCommand(program, {folder.path().string()});
  ASSERT_FALSE(result.failed()) << result.error;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    auto size = pngSize(folder.path() / (page.name + ".png"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, static_cast<uint32_t>(page.size.width));
    EXPECT_EQ(size->second, static_cast<uint32_t>(page.size.height));
  }
}

}  // namespace vessora::gallery
