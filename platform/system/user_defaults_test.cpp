/*
 * These tests drive the preferences store against real files in temporary folders. They write
 * through one instance and read through another, so a passing value must have reached the disk.
 * They also cover content that cannot be loaded, and the cleanup of partial files that happens on
 * construction, where the process id in the file name decides what may go.
 */
#include "platform/system/user_defaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "testing/ended_process.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

TEST(UserDefaultsTest, KeepsValuesAcrossInstancesInAnOwnerOnlyFile) {
  testing::TempFolder folder;
  // The parent folder does not exist yet, so the first save has to create it, and its mode can be
  // checked below.
  const auto file = folder / "io.example/defaults.json";
  {
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.setString("name", "value"));
    // The fraction .25 is exact in binary, so the value can be compared for equality after its
    // trip through text.
    EXPECT_TRUE(defaults.setNumber("NotificationExpire_slug_nil", 1700000000.25));
    EXPECT_TRUE(defaults.setBoolean("flag", true));
    EXPECT_TRUE(defaults.setString("gone", "soon"));
    EXPECT_TRUE(defaults.removeObject("gone"));
  }
  EXPECT_EQ(testing::modeOf(file), 0600u);
  EXPECT_EQ(testing::modeOf(file.parent_path()), 0700u);

  UserDefaults reread(file);
  EXPECT_EQ(reread.string("name"), "value");
  EXPECT_EQ(reread.number("NotificationExpire_slug_nil"), 1700000000.25);
  EXPECT_EQ(reread.boolean("flag"), true);
  EXPECT_FALSE(reread.contains("gone"));
  // A value of another kind reads as absent.
  EXPECT_EQ(reread.number("name"), std::nullopt);
  EXPECT_EQ(reread.string("flag"), std::nullopt);
  EXPECT_EQ(reread.boolean("NotificationExpire_slug_nil"), std::nullopt);
}

TEST(UserDefaultsTest, StartsEmptyFromAnUnreadableFileAndReplacesIt) {
  // Well-formed JSON nested 60000 levels deep. Had it been accepted, the key "a" would be found
  // below.
  const std::string deep = "{\"a\":" + std::string(60000, '[') + std::string(60000, ']') + "}";
  // Three ways to be unusable: not JSON at all, JSON whose root is an array, and nesting that is
  // too deep.
  for (const std::string& unreadable : {std::string("{ not json"), std::string("[1]"), deep}) {
    testing::TempFolder folder;
    const auto file = folder / "defaults.json";
    std::ofstream(file) << unreadable;
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.contains("a"));
    EXPECT_TRUE(defaults.setBoolean("flag", false));
    // A fresh instance reads from disk. A stored false differs from an absent value, so this fails
    // if the save was lost.
    EXPECT_EQ(UserDefaults(file).boolean("flag"), false);
    // Only the file itself is left behind, no temporaries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

TEST(UserDefaultsTest, StartRemovesPartialSavesOfKilledProcessesAndNothingElse) {
  namespace fs = std::filesystem;
  testing::TempFolder folder;
  const auto ours = folder / "io.example";
  const auto elsewhere = folder / "elsewhere";
  fs::create_directories(ours);
  fs::create_directories(elsewhere);
  const std::string dead = testing::endedProcessId();
  // The parent of the test process serves as a process that is still running and is not the test
  // itself.
  const std::string running = std::to_string(::getppid());
  // The second name belongs to another target file, so the cleanup must cover the folder and not
  // just partial saves of defaults.json.
  const fs::path abandoned[] = {
      ours / ("defaults.json.vessora-partial-" + dead + "-a1B2c3"),
      ours / ("other.json.vessora-partial-" + dead + "-ZZZZZZ"),
  };
  const fs::path others[] = {
      // A writer that still runs may be about to rename it.
      ours / ("defaults.json.vessora-partial-" + running + "-a1B2c3"),
      // Named like any mkstemp file, or like ours but not quite.
      ours / "defaults.json.a1B2c3",
      ours / ("notes.vessora-partial-" + dead + "-draft.txt"),
      ours / ("defaults.json.vessora-partial-x" + dead + "-a1B2c3"),
      // Not a folder we own.
      elsewhere / ("defaults.json.vessora-partial-" + dead + "-a1B2c3"),
  };
  for (const auto& file : abandoned) std::ofstream(file) << "{";
  for (const auto& file : others) std::ofstream(file) << "{";

  // Construction alone triggers the cleanup; no value is read or set. The store's own file does
  // not exist here, so it starts empty.
  UserDefaults defaults(ours / "defaults.json");
  for (const auto& file : abandoned) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace vessora::system
