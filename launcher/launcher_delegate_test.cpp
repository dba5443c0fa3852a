/*
 * Runs LauncherDelegate against services that log each request, so the order of calls is compared
 * as a list of strings. The fake keeps the start handler, and calling it plays the application's
 * notice. Flags set before the run make the application already running, or make observing or
 * launching fail.
 */
#include "launcher/launcher_delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessora {
namespace {

const std::filesystem::path kLauncherBundle = "/opt/x/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app";
// Three directories up from Launcher.app is Contents, and the program lies below it in MacOS. The
// delegate is given only the bundle path, so matching this string also tests the derivation.
const std::filesystem::path kApplication = "/opt/x/VessoraVPN.app/Contents/MacOS/VessoraVPN";

enum class TestError { refused };

// Records what the launcher asks, in order; the application's start is
// delivered by calling `started`.
struct RecordingServices final : LauncherDelegate::Services {
  bool applicationRuns = false;
  bool observingFails = false;
  bool launchFails = false;
  std::vector<std::string> calls;
  std::function<void()> started;

  bool isRunning(const std::filesystem::path& executable) override {
    calls.push_back("isRunning " + executable.string());
    return applicationRuns;
  }
  Result<Void> observeApplicationStarted(std::function<void()> handler) override {
    calls.push_back("observe");
    // Fails without keeping the handler, so `started` stays empty and no notice can come.
    if (observingFails) return TestError::refused;
    started = std::move(handler);
    return Void{};
  }
  Result<Void> launch(const std::filesystem::path& executable) override {
    // Logged even when the launch is refused, so a test sees the attempt.
    calls.push_back("launch " + executable.string());
    if (launchFails) return TestError::refused;
    return Void{};
  }
  void terminate() override { calls.push_back("terminate"); }
};

using Calls = std::vector<std::string>;

TEST(LauncherDelegateTest, QuitsAtOnceWithoutStartingAnythingWhenTheApplicationRuns) {
  auto services = std::make_shared<RecordingServices>();
  services->applicationRuns = true;
  LauncherDelegate(services, kLauncherBundle).applicationDidFinishLaunching();
  // The full list shows that neither observe nor launch was asked.
  EXPECT_EQ(services->calls, (Calls{"isRunning " + kApplication.string(), "terminate"}));
}

TEST(LauncherDelegateTest, ListensBeforeItLaunchesTheApplicationOfItsBundleAndQuitsOnlyWhenItHasStarted) {
  auto services = std::make_shared<RecordingServices>();
  // The delegate is a temporary, gone after this statement; the handler still works because it
  // holds the services weakly and the test keeps them alive.
  LauncherDelegate(services, kLauncherBundle).applicationDidFinishLaunching();
  EXPECT_EQ(services->calls,
            (Calls{"isRunning " + kApplication.string(), "observe", "launch " + kApplication.string()}));

  ASSERT_TRUE(services->started);
  services->started();
  EXPECT_EQ(services->calls.back(), "terminate");
}

TEST(LauncherDelegateTest, AFailedLaunchLeavesTheLauncherWaitingForTheApplication) {
  auto services = std::make_shared<RecordingServices>();
  services->launchFails = true;
  LauncherDelegate(services, kLauncherBundle).applicationDidFinishLaunching();
  // The last call is the launch and not terminate: an error from the launch alone does not end the
  // wait.
  EXPECT_EQ(services->calls.back(), "launch " + kApplication.string());

  ASSERT_TRUE(services->started);
  services->started();
  EXPECT_EQ(services->calls.back(), "terminate");
}

TEST(LauncherDelegateTest, WithoutTheNoticeItStillLaunchesTheApplicationThenQuits) {
  auto services = std::make_shared<RecordingServices>();
  services->observingFails = true;
  LauncherDelegate(services, kLauncherBundle).applicationDidFinishLaunching();
  EXPECT_EQ(services->calls, (Calls{"isRunning " + kApplication.string(), "observe",
                                    "launch " + kApplication.string(), "terminate"}));
}

}  // namespace
}  // namespace vessora
