#include "helpers/uninstaller/uninstaller_intercomm.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

TEST(UninstallerIntercommTest, RemovesTheHiveInOrderIgnoringFailuresAndAlwaysReplies) {
  vessora::testing::TempFolder folder;
  vessora::testing::ToolBox tools(folder / "tools", {"sudo", "launchctl", "rm"});
  helpers::ToolTable table;
  for (const char* name : {"sudo", "launchctl", "rm"}) *table.field(name) = tools.path(name).string();
  const std::string sudo = tools.path("sudo").string(), launchctl = tools.path("launchctl").string(),
                    rm = tools.path("rm").string();
  const std::vector<std::vector<std::string>> expected = {
      {sudo, launchctl, "unload", "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
      {sudo, rm, "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
      {sudo, rm, "/Library/PrivilegedHelperTools/io.vessora.main.hive"},
      {sudo, rm, "/etc/systemd/system/io.vessora.main.hive.service"}};

  UninstallerIntercomm uninstaller(table);
  // Not installed: every step fails; twice in a row.
  tools.script({{{"launchctl"}, "", "Could not find specified service\n", 113}, {{"rm"}, "", "No such file\n", 1}});
  for (int round = 0; round < 2; ++round) {
    int replies = 0;
    uninstaller.uninstallWithCompletion([&] { ++replies; });
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(tools.commandLines(), expected);
    tools.clearCalls();
  }

  table.sudo = (folder / "missing-sudo").string();
  int replies = 0;
  UninstallerIntercomm(table).uninstallWithCompletion([&] { ++replies; });
  EXPECT_EQ(replies, 1);
}

}  // namespace
}  // namespace vessora
