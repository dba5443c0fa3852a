/*
 * Tests the version reader against real files: the running test program, which embeds a list in
 * its own ELF section, and a text file, a program without the list and a path that does not exist.
 */
#include "platform/system/helper_versions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

// This test program carries a list the way a helper does.
extern const char kTestInfoPlist[];
// Nothing in the code refers to the array, so "used" keeps the compiler from dropping it.
__attribute__((used, section(".info_plist"))) const char kTestInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>io.vessora.test.helper</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>3.4.5</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>678</string>\n"
    "</dict>\n</plist>\n";

namespace vessora::system {
namespace {

TEST(HelperVersionsTest, ReadsTheListAnExecutableCarries) {
  EXPECT_EQ(readHelperVersions("/proc/self/exe"), (HelperVersions{"io.vessora.test.helper", "3.4.5", "678"}));
}

TEST(HelperVersionsTest, NothingWithoutAnEmbeddedList) {
  vessora::testing::TempFolder folder;
  // The list itself is well formed; the file is refused because it lacks the ELF magic bytes.
  std::ofstream(folder / "text") << "<plist><dict><key>CFBundleIdentifier</key><string>x</string></dict></plist>";
  // A real program without the section.
  vessora::testing::ToolBox plain(folder / "tools", {"plain"}, vessora::testing::ToolBox::Install::copy);

  EXPECT_EQ(readHelperVersions(folder / "text"), std::nullopt);
  EXPECT_EQ(readHelperVersions(plain.path("plain")), std::nullopt);
  EXPECT_EQ(readHelperVersions(folder / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vessora::system
