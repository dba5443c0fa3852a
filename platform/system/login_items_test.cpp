/*
 * Exercises login items on real files below a temporary configuration home. The fixture redirects
 * XDG_CONFIG_HOME, so registering and unregistering work in that folder, and the tests then read
 * back text, modes and leftovers. The cases cover a full round trip, the quoting of the program
 * path, items that are refused before anything is written, and existing files that must survive
 * both operations.
 */
#include "platform/system/login_items.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/system/user_directories.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

using vessora::testing::modeOf;
using vessora::testing::ScopedEnvironment;
using vessora::testing::TempFolder;

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every test has a configuration home of its own.
class LoginItemsTest : public ::testing::Test {
 protected:
  TempFolder home_;
  // Declared after home_ because members are initialised in order and this one uses its path.
  ScopedEnvironment configuration_{"XDG_CONFIG_HOME", (home_ / "config").string()};
  std::filesystem::path autostart_ = home_ / "config" / "autostart";
  std::filesystem::path entry_ = autostart_ / "io.vessora.main.launcher.desktop";
  // The space in the path makes the Exec value need quotes, which the first test expects.
  LoginItem item_{"io.vessora.main.launcher", "VessoraVPN",
                  "/opt/Vessora VPN/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher"};
};

TEST_F(LoginItemsTest, RegisteringWritesAnOwnerOnlyAutostartEntryThatUnregisteringRemoves) {
  ASSERT_TRUE(registerLoginItem(item_));
  EXPECT_EQ(contentsOf(entry_),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=VessoraVPN\n"
            "Exec=\"/opt/Vessora VPN/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher\"\n"
            "X-Vessora-Login-Item=io.vessora.main.launcher\n");
  EXPECT_EQ(modeOf(entry_), 0600u);
  EXPECT_EQ(modeOf(autostart_), 0700u);

  // A moved application registers its new place over its old entry.
  item_.executable = "/opt/Launcher";
  // Succeeds only because the first entry carries the owner line for this identifier; without it
  // the file would count as foreign.
  ASSERT_TRUE(registerLoginItem(item_));
  // This path has no reserved character, so it is written without quotes.
  EXPECT_NE(contentsOf(entry_).find("Exec=/opt/Launcher\n"), std::string::npos);

  ASSERT_TRUE(unregisterLoginItem(item_.identifier));
  EXPECT_FALSE(std::filesystem::exists(entry_));
  EXPECT_TRUE(unregisterLoginItem(item_.identifier)) << "nothing to remove is not a failure";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart_), {}), 0) << "no partial file left";
}

// Exec is unescaped as a string value first, then split into arguments,
// quoted where they hold a reserved character; '%' introduces field codes,
// which quotes leave undefined.
TEST(AutostartEntryTest, WritesTheProgramSoTheDesktopRunsExactlyThatFile) {
  // Each row pairs a path with the text expected after Exec=. For /a\b the quoting gives "/a\\b",
  // and the string-value pass doubles both backslashes to four.
  const struct {
    const char* executable;
    const char* exec;
  } cases[] = {
      {"/a/b", "/a/b"},
      {"/a b/c", R"("/a b/c")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME", R"("/a\\$HOME")"},
      {"/a`b`", R"("/a\\`b\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/a;b", R"("/a;b")"},
      {"/100%u", "/100%%u"},
      {"/100% off/x", R"("/100%% off/x")"},
  };
  for (const auto& c : cases) {
    const auto entry = autostartEntry({"id", "Name", c.executable});
    ASSERT_TRUE(entry) << c.executable;
    // The line breaks on both sides make the match cover the whole line, so an extra quote or
    // suffix fails.
    EXPECT_NE(entry->find("\nExec=" + std::string(c.exec) + "\n"), std::string::npos) << *entry;
  }
}

TEST_F(LoginItemsTest, ItemsAnEntryCannotCarryAreRefusedAndNothingIsWritten) {
  // Each row is wrong in one field only, so a refusal can be traced to that field.
  const LoginItem cases[] = {
      {"id", "Name", "relative/Launcher"},
      {"id", "Name", "/a\nb"},
      {"id", "Two\nLines", "/a"},
      {"id", "", "/a"},
      {"../id", "Name", "/a"},
      {".id", "Name", "/a"},
      {"i d", "Name", "/a"},
      {"", "Name", "/a"},
  };
  for (const auto& item : cases) {
    EXPECT_FALSE(autostartEntry(item)) << item.identifier << " " << item.name << " " << item.executable;
    const auto registered = registerLoginItem(item);
    ASSERT_TRUE(registered.isFailure());
    EXPECT_TRUE(registered.error().is(LoginItemError::invalidItem));
  }
  // Validation comes before the folder is created, so even autostart must be absent.
  EXPECT_FALSE(std::filesystem::exists(autostart_));
}

// Another program, or the user, may have put an entry under the same name:
// we neither overwrite nor remove what we did not write.
TEST_F(LoginItemsTest, AForeignOrMalformedEntryIsLeftUntouched) {
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"another program's entry", "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n"},
      {"malformed", "\x01\x02not an entry"},
      {"empty", ""},
      {"ours for another item", "[Desktop Entry]\nExec=/a\nX-Vessora-Login-Item=io.vessora.other\n"},
      {"our key outside the entry group",
       "[Desktop Entry]\nExec=/a\n[Desktop Action x]\nX-Vessora-Login-Item=io.vessora.main.launcher\n"},
  };
  // The test writes the file itself, so the folder that registering would create has to exist
  // first.
  ASSERT_TRUE(createDirectories(autostart_));
  for (const auto& c : cases) {
    std::ofstream(entry_, std::ios::binary | std::ios::trunc) << c.contents;
    // Both calls run, registering first, before the loop body sees either result; the contents
    // check below therefore covers both.
    for (const auto& result : {registerLoginItem(item_), unregisterLoginItem(item_.identifier)}) {
      ASSERT_TRUE(result.isFailure()) << c.what;
      EXPECT_TRUE(result.error().is(LoginItemError::foreignEntry)) << c.what;
    }
    EXPECT_EQ(contentsOf(entry_), c.contents) << c.what;
  }
}

TEST_F(LoginItemsTest, ALinkInPlaceOfTheEntryIsLeftUntouchedEvenWhenItLeadsToOneOfOurs) {
  const auto ours = home_ / "ours.desktop";
  // The target would pass the ownership check if the link were followed, so only the link itself
  // can cause the refusal.
  std::ofstream(ours) << *autostartEntry(item_);
  ASSERT_TRUE(createDirectories(autostart_));
  std::filesystem::create_symlink(ours, entry_);

  for (const auto& result : {registerLoginItem(item_), unregisterLoginItem(item_.identifier)}) {
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(result.error().is(LoginItemError::foreignEntry));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(entry_));
  EXPECT_EQ(contentsOf(ours), *autostartEntry(item_));
}

}  // namespace
}  // namespace vessora::system
