/*
 * Checks which systemctl commands the systemd-backed service issues, and in which order, by giving
 * it a systemctl in a temporary folder. ToolBox provides that program and keeps the command lines,
 * so the test compares whole argument lists. A scripted failure then shows how start reacts when
 * enabling goes wrong.
 */
#include "platform/system/helper_service.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

TEST(HelperServiceTest, SystemdEnablesAndRestartsAfterAReloadAndStopsBeforeDisabling) {
  vessora::testing::TempFolder folder;
  vessora::testing::ToolBox tools(folder / "tools", {"systemctl"});
  const std::string systemctl = tools.path("systemctl").string();
  SystemdHelperService service(systemctl);

  ASSERT_TRUE(service.start({"io.vessora.main.hive", {"/x/io.vessora.main.hive"}, "/x.plist"}).isSuccess());
  service.stop("io.vessora.main.hive");
  service.reload();
  EXPECT_EQ(tools.commandLines(), (std::vector<std::vector<std::string>>{
                                      {systemctl, "daemon-reload"},
                                      {systemctl, "enable", "io.vessora.main.hive.service"},
                                      {systemctl, "restart", "io.vessora.main.hive.service"},
                                      {systemctl, "stop", "io.vessora.main.hive.service"},
                                      {systemctl, "disable", "io.vessora.main.hive.service"},
                                      {systemctl, "daemon-reload"}}));

  // A unit that does not start fails the install, and nothing after it runs.
  tools.clearCalls();
  tools.script({{{"systemctl", "enable"}, "", "Failed to enable unit: Unit file does not exist.\n", 1}});
  auto started = service.start({"io.vessora.main.hive", {"/x/io.vessora.main.hive"}, "/x.plist"});
  ASSERT_TRUE(started.isFailure());
  EXPECT_NE(started.error().description().find("Unit file does not exist"), std::string::npos);
  // The two are the reload and the failed enable; a third command would mean restart ran anyway.
  // The count starts from zero because clearCalls dropped the six earlier commands.
  EXPECT_EQ(tools.commandLines().size(), 2u);
}

}  // namespace
}  // namespace vessora::system
