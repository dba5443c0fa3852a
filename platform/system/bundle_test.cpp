/*
 * Checks how bundles are located and read. Locating works on paths alone, with nothing on disk;
 * most reading tests build a small bundle in a temporary folder, and one reads the Info.plist of
 * the source tree. The last test hands text straight to the strings parser.
 */
#include "platform/system/bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

// Creates the folders first, as an ofstream does not. The temporary stream closes within its
// statement, so a bundle built next reads the full contents.
void writeFile(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
}

TEST(BundleTest, FindsTheBundleAroundAnExecutable) {
  struct Case {
    const char* executable;
    const char* bundle;
  };
  // For a bundle nested in another the inner one is expected, since only the three folders above
  // the executable count. The last two rows lack part of the layout and get the executable's own
  // folder.
  const Case cases[] = {
      {"/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN", "/opt/VessoraVPN.app"},
      {"/opt/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher",
       "/opt/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app"},
      {"/opt/build/bin/tool", "/opt/build/bin"},
      {"/opt/Contents/MacOS/tool", "/opt/Contents/MacOS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bundle::bundlePathForExecutable(c.executable), std::filesystem::path(c.bundle)) << c.executable;
  }
}

TEST(BundleTest, ReadsInfoValuesOfEachKind) {
  testing::TempFolder folder;
  const auto root = folder / "Fixture.app";
  writeFile(root / "Contents" / "Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>io.example.fixture</string>
  <key>Count</key><integer>42</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Flag</key><true/>
  <key>List</key><array><string>a</string></array>
  <key>After</key><string>still read</string>
</dict></plist>)");
  // Built only after the file is written, because the constructor reads the plist.
  Bundle bundle(root);
  EXPECT_EQ(bundle.bundleIdentifier(), "io.example.fixture");
  EXPECT_EQ(*bundle.object("Count"), PlistValue(std::int64_t{42}));
  EXPECT_EQ(*bundle.object("Ratio"), PlistValue(0.5));
  EXPECT_EQ(*bundle.object("Flag"), PlistValue(true));
  // An array shows up only as an OtherPlistValue; the key behind it must still be found, which
  // `After` checks.
  EXPECT_EQ(*bundle.object("List"), PlistValue(OtherPlistValue{}));
  EXPECT_EQ(*bundle.object("After"), PlistValue(std::string("still read")));
  EXPECT_EQ(bundle.object("Missing"), nullptr);
  EXPECT_EQ(bundle.resourcesPath(), root / "Contents" / "Resources");
}

TEST(BundleTest, WithoutInfoPlistHasNoValues) {
  testing::TempFolder folder;
  // The folder has no Contents, so the constructor falls back to an empty dictionary.
  Bundle bundle(folder.path());
  EXPECT_TRUE(bundle.infoDictionary().empty());
  EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
}

TEST(BundleTest, ShippedInfoPlistNamesTheApplication) {
  const auto info = readPlistDictionary(std::filesystem::path(VESSORA_SOURCE_DIR) / "resources" / "Info.plist");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("CFBundleIdentifier"), PlistValue(std::string("io.vessora.main")));
  EXPECT_EQ(info->at("CFBundleName"), PlistValue(std::string("VessoraVPN")));
  // Only the kind is checked, so a new version number needs no change here.
  EXPECT_TRUE(std::holds_alternative<std::string>(info->at("CFBundleShortVersionString")));
  EXPECT_TRUE(std::holds_alternative<std::string>(info->at("CFBundleVersion")));
}

TEST(BundleTest, LooksUpLocalizedTextsByKey) {
  testing::TempFolder folder;
  // Covers both comment styles, two entries on one line and escapes. In a raw literal the
  // backslashes reach the file as written, so decoding them is left to the parser.
  writeFile(folder / "Contents/Resources/en.lproj/Localizable.strings", R"(/* Tray menu */
"tray.menu.connect" = "Connect";
// one-line comment
"quoted" = "Say \"hi\"\n";  "second.on.line"="x";
"unicode" = "caf\U00e9";
)");
  writeFile(folder / "Contents/Resources/en.lproj/Broken.strings", R"("a" = "b")");
  Bundle bundle(folder.path());
  EXPECT_EQ(bundle.localizedString("tray.menu.connect"), "Connect");
  EXPECT_EQ(bundle.localizedString("quoted"), "Say \"hi\"\n");
  EXPECT_EQ(bundle.localizedString("second.on.line"), "x");
  // U+00E9 is the two bytes c3 a9 in UTF-8.
  EXPECT_EQ(bundle.localizedString("unicode"), "caf\xc3\xa9");
  EXPECT_EQ(bundle.localizedString("Toggle password visibility"), "Toggle password visibility");
  // The missing semicolon spoils the whole table, so the key comes back just as it does for a
  // table without a file.
  EXPECT_EQ(bundle.localizedString("a", "Broken"), "a");
  EXPECT_EQ(bundle.localizedString("a", "NoSuchTable"), "a");
}

TEST(StringsTableTest, RejectsMalformedTables) {
  // In turn: no semicolon, no equals sign, an unclosed string, an unclosed comment and unquoted
  // words.
  for (std::string_view text : {R"("a" = "b")", R"("a" "b";)", R"("a" = "b)", R"(/* open "a" = "b";)", "a = b;"}) {
    EXPECT_EQ(parseStringsTable(text), std::nullopt) << text;
  }
  // A comment alone is a valid table without entries, which is not the same as nullopt.
  EXPECT_EQ(parseStringsTable("/* nothing */\n"), StringsTable{});
}

}  // namespace
}  // namespace vessora::system
