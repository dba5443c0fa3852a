#include "platform/system/helper_installer.h"

#include <gtest/gtest.h>

#include "platform/system/authorizer.h"
#include "platform/system/service_supervisor.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

// Installing for real is shown with the built helpers in the integration
// tests; here, what is refused before anything is written.
TEST(HelperInstallerTest, RefusesWithoutTheRightOrForAProgramThatIsNotTheHelper) {
  vessora::testing::TempFolder folder;
  const auto services = folder / "VessoraVPN.app/Contents/Library/LaunchServices";
  // A program without the helper's embedded list, under the helper's name.
  vessora::testing::ToolBox impostor(services, {"io.vessora.main.hive"}, vessora::testing::ToolBox::Install::copy);
  HelperInstaller installer({.bundle = folder / "VessoraVPN.app",
                             .systemRoot = folder / "root",
                             .socketRoot = folder / "run",
                             .application = "/proc/self/exe"},
                            ServiceSupervisor::make());

  for (const auto& [right, label] : {std::pair{"another.right", "io.vessora.main.hive"},
                                     std::pair{kInstallHelperRight, "io.vessora.main.hive"},
                                     std::pair{kInstallHelperRight, "io.vessora.main.missing"}}) {
    SCOPED_TRACE(label);
    auto installed = installer.install(label, Authorization{right});
    ASSERT_TRUE(installed.isFailure());
    EXPECT_TRUE(installed.error().is<HelperInstallError>());
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "root"));
  EXPECT_FALSE(std::filesystem::exists(folder / "run"));
}

}  // namespace
}  // namespace vessora::system
