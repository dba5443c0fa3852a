#include "platform/system/user_defaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

TEST(UserDefaultsTest, KeepsValuesAcrossInstancesInAnOwnerOnlyFile) {
  testing::TempFolder folder;
  const auto file = folder / "io.example/defaults.json";
  {
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.setString("name", "value"));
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
  testing::TempFolder folder;
  const auto file = folder / "defaults.json";
  std::ofstream(file) << "{ not json";
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.contains("anything"));
  EXPECT_TRUE(defaults.setBoolean("flag", false));
  EXPECT_EQ(UserDefaults(file).boolean("flag"), false);
  // Only the file itself is left behind, no temporaries.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
}  // namespace vessora::system
