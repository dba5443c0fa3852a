/*
 * Checks the bundle fallbacks on throwaway bundles written to disk, and the launch identifier
 * across two threads. The bundle cases go through bundleValues and not bundleName, because the
 * latter keeps the main bundle's values for the whole process and could not vary from case to
 * case.
 */
#include "foundation/support/launch_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/base/uuid.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

BundleValues valuesFromInfo(const testing::TempFolder& folder, std::optional<std::string_view> dictionary) {
  // Without a dictionary the folder stays empty, which is the case of a bundle that has no
  // Info.plist.
  if (dictionary) {
    std::filesystem::create_directories(folder / "Contents");
    std::ofstream(folder / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>" << *dictionary << "</dict></plist>";
  }
  return bundleValues(system::Bundle(folder.path()));
}

TEST(LaunchValuesTest, BundleValuesFallBackWhenMissingOrNotText) {
  struct Case {
    const char* name;
    std::optional<std::string_view> dictionary;
    BundleValues expected;
  };
  const Case cases[] = {
      {"no Info.plist", std::nullopt, {"Vessora", "1.0", "1"}},
      {"no keys", "<key>CFBundleIdentifier</key><string>io.vessora.main</string>", {"Vessora", "1.0", "1"}},
      {"numbers",
       "<key>CFBundleName</key><integer>7</integer>"
       "<key>CFBundleShortVersionString</key><real>2.5</real>"
       "<key>CFBundleVersion</key><integer>312</integer>",
       {"Vessora", "1.0", "1"}},
      {"texts",
       "<key>CFBundleName</key><string>VessoraVPN</string>"
       "<key>CFBundleShortVersionString</key><string>2.5.1</string>"
       "<key>CFBundleVersion</key><string>312</string>",
       {"VessoraVPN", "2.5.1", "312"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a property list written by one cannot supply values to the
    // next.
    testing::TempFolder folder;
    const auto values = valuesFromInfo(folder, c.dictionary);
    EXPECT_EQ(values.name, c.expected.name) << c.name;
    EXPECT_EQ(values.shortVersion, c.expected.shortVersion) << c.name;
    EXPECT_EQ(values.version, c.expected.version) << c.name;
  }
}

TEST(LaunchValuesTest, LaunchIdentifierIsOneUpperCaseUuidForTheWholeLaunch) {
  std::string fromThread;
  // The thread and the call below may race for the first use; both must still see the one
  // identifier.
  std::thread reader([&] { fromThread = launchIdentifier(); });
  const std::string here = launchIdentifier();
  reader.join();
  EXPECT_EQ(here, fromThread);
  // Equal addresses show that a kept string is returned, not an equal copy.
  EXPECT_EQ(&launchIdentifier(), &launchIdentifier());
  const auto parsed = UUID::parse(here);
  ASSERT_TRUE(parsed);
  // Printing the parsed UUID gives the same text only if the identifier was already in the form
  // UUID prints.
  EXPECT_EQ(parsed->string(), here);
}

}  // namespace
}  // namespace vessora
