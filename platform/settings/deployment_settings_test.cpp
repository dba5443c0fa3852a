/*
 * Checks how sections decode or fall back, which files fail to load, and where the settings file
 * is looked for. The tests touch process-wide state (the diagnostics sink, the main bundle and the
 * environment), so they put it back or clear it before they end.
 */
#include "platform/settings/deployment_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/base/diagnostics.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"

namespace vessora::settings {
namespace {

// Keeps its default when the key is absent and fails when the value is not a string, so one type
// covers each outcome of a section.
struct Sample {
  std::string address = "default";
  static Result<Sample> decode(const coding::Decoder& decoder) {
    auto address = decoder.decodeIfPresent<std::string>("address");
    if (address.isFailure()) return address.error();
    Sample sample;
    // The first star opens the Result, already known to hold a value, and the second the optional
    // inside it.
    if (*address) sample.address = **address;
    return sample;
  }
};

TEST(DeploymentSettingsTest, SectionsDecodeOrFallBack) {
  auto settings = DeploymentSettings::parse(R"({"feed": {"address": "https://feed.example"}, "bad": {"address": 3}})");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->sectionOr<Sample>("feed", {}).address, "https://feed.example");
  EXPECT_EQ(settings->sectionOr<Sample>("missing", {}).address, "default");
  // section() returns the failure without reporting it, so this can run before the sink is set;
  // sectionOr() is what reports.
  EXPECT_TRUE(settings->section<Sample>("bad").isFailure());
  std::vector<std::string> reported;
  diagnostics::setSink([&](diagnostics::Level level, std::string_view subsystem, std::string_view text) {
    EXPECT_EQ(level, diagnostics::Level::warning);
    reported.push_back(std::string(subsystem) + ": " + std::string(text));
  });
  EXPECT_EQ(settings->sectionOr<Sample>("bad", {}).address, "default");
  // The sink refers to the local vector, so it must be gone before the test returns.
  diagnostics::setSink({});
  ASSERT_EQ(reported.size(), 1u);
  // The section name comes from sectionOr(); finding the prefix at 0 shows that the text starts
  // with it.
  EXPECT_EQ(reported[0].rfind("settings: bad: ", 0), 0u) << reported[0];
  EXPECT_TRUE(reported[0].ends_with("; using defaults")) << reported[0];
  // A default-constructed object has no root, so any section counts as absent.
  EXPECT_EQ(DeploymentSettings().sectionOr<Sample>("feed", {}).address, "default");
}

TEST(DeploymentSettingsTest, BrokenOrMissingFilesFail) {
  // The process id keeps test processes running side by side out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("settings-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "broken.json") << "{\"feed\": ";
  // Well-formed JSON, but parse() asks the root for its members and an array has none to give.
  std::ofstream(folder / "list.json") << "[1, 2]";
  EXPECT_TRUE(DeploymentSettings::load(folder / "broken.json").isFailure());
  EXPECT_TRUE(DeploymentSettings::load(folder / "list.json").isFailure());
  EXPECT_TRUE(DeploymentSettings::load(folder / "absent.json").isFailure());
  std::filesystem::remove_all(folder);
}

TEST(DeploymentSettingsTest, TheVariableWinsOverTheFileInTheBundle) {
  testing::TempFolder folder;
  const auto bundle = folder / "VessoraVPN.app";
  std::filesystem::create_directories(bundle / "Contents/Resources");
  system::Bundle::setMain(std::make_shared<system::Bundle>(bundle));
  // Without this, a variable set in the surrounding environment would win and the checks on the
  // bundle would fail.
  testing::ScopedEnvironment noVariable(DeploymentSettings::kFileVariable, std::nullopt);
  EXPECT_EQ(DeploymentSettings::file(), std::filesystem::path());

  const auto shipped = bundle / "Contents/Resources" / DeploymentSettings::kBundleFileName;
  std::ofstream(shipped) << "{}";
  EXPECT_EQ(DeploymentSettings::file(), shipped);

  // This path need not exist: file() returns the variable's text without looking at the disk,
  // whereas the bundle's file counts only when it is a regular file.
  testing::ScopedEnvironment variable(DeploymentSettings::kFileVariable, "/etc/vessora.json");
  EXPECT_EQ(DeploymentSettings::file(), "/etc/vessora.json");
  system::Bundle::setMain(nullptr);
}

}  // namespace
}  // namespace vessora::settings
