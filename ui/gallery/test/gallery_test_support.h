#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/quartz/renderer.h"
#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"
#include "ui/gallery/gallery_pages.h"
#include "ui/gallery/picture_comparison.h"

namespace vessora::gallery {

inline quartz::Bitmap readPicture(const std::filesystem::path& file) {
  auto picture = quartz::readPNG(file);
  EXPECT_TRUE(picture.isSuccess()) << "cannot read " << file;
  return picture.isSuccess() ? picture.value() : quartz::Bitmap{};
}

// Runs a gallery program as a person runs it and expects every page to
// look like the reference picture of its name in `references`, and every
// reference to have its page. A page that differs is left in `changed` to
// be looked at; a picture changed on purpose is copied over its reference
// in the same commit.
inline void expectEveryPageLooksLikeItsReference(const char* program, const std::vector<Page>& pages,
                                                 const std::filesystem::path& references,
                                                 const std::filesystem::path& changed) {
  testing::TempFolder folder;
  auto result = system::runCommand(program, {folder.path().string()});
  ASSERT_FALSE(result.failed()) << "the gallery exits 0: " << result.error;
  std::set<std::string> names;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    names.insert(page.name + ".png");
    const auto fresh = folder.path() / (page.name + ".png");
    const auto picture = readPicture(fresh);
    EXPECT_EQ(picture.width, static_cast<int>(page.size.width));
    EXPECT_EQ(picture.height, static_cast<int>(page.size.height));
    const auto reference = references / (page.name + ".png");
    ASSERT_TRUE(std::filesystem::exists(reference)) << "a new page needs its reference picture: look at " << fresh
                                                    << " and add it as " << reference;
    const auto difference = compare(picture, readPicture(reference));
    if (!matches(difference)) {
      std::filesystem::create_directories(changed);
      std::filesystem::copy_file(fresh, changed / fresh.filename(), std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(matches(difference)) << difference.differingPixels << " pixels (" << difference.share * 100
                                     << " %) differ; look at " << changed / fresh.filename()
                                     << " and, if the change is meant, copy it over " << reference;
  }
  for (const auto& entry : std::filesystem::directory_iterator(references)) {
    EXPECT_TRUE(names.count(entry.path().filename().string())) << "no page draws " << entry.path();
  }
}

}  // namespace vessora::gallery
