#include "platform/system/login_item_launcher.h"

#include <gtest/gtest.h>

#include "platform/system/bundle.h"

namespace vessora::system {
namespace {

// The launcher finds the application from its own bundle, the one the
// application's bundle holds it in.
TEST(LoginItemLauncherTest, TheLauncherInsideABundleFindsThatBundlesApplication) {
  const std::filesystem::path application = "/opt/x/VessoraVPN.app";
  const auto launcher = launcherExecutable(application);
  EXPECT_EQ(launcher, "/opt/x/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher");
  EXPECT_EQ(applicationExecutable(Bundle::bundlePathForExecutable(launcher)),
            "/opt/x/VessoraVPN.app/Contents/MacOS/VessoraVPN");
}

}  // namespace
}  // namespace vessora::system
