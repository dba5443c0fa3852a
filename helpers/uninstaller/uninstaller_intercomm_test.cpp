/*
 * Checks the exact commands an uninstall runs, and that it replies once even when they fail. A
 * `ToolBox` supplies scripted tools and records their command lines, which are compared with the
 * lists built here for two service managers. A last case takes away `sudo` itself.
 */
#include "helpers/uninstaller/uninstaller_intercomm.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

TEST(UninstallerIntercommTest, StopsAndDisablesTheHiveThenRemovesItsFilesIgnoringFailuresAndAlwaysReplies) {
  vessora::testing::TempFolder folder;
  vessora::testing::ToolBox tools(folder / "tools", {"sudo", "systemctl", "rm"});
  helpers::ToolTable table;
  for (const char* name : {"sudo", "systemctl", "rm"}) *table.field(name) = tools.path(name).string();
  const std::string sudo = tools.path("sudo").string(), systemctl = tools.path("systemctl").string(),
                    rm = tools.path("rm").string();
  const std::string root = (folder / "root").string();
  // The three deletions are expected under either service manager, in this order and each as its
  // own command.
  const std::vector<std::vector<std::string>> removal = {
      {sudo, rm, root + "/Library/LaunchDaemons/io.vessora.main.hive.plist"},
      {sudo, rm, root + "/Library/PrivilegedHelperTools/io.vessora.main.hive"},
      {sudo, rm, root + "/etc/systemd/system/io.vessora.main.hive.service"}};
  std::vector<std::vector<std::string>> underSystemd = {{sudo, systemctl, "stop", "io.vessora.main.hive.service"},
                                                        {sudo, systemctl, "disable", "io.vessora.main.hive.service"}};
  // Stopping and disabling come before the deletions, while the unit file still exists, and the
  // reload comes after them: six commands under systemd against three otherwise.
  underSystemd.insert(underSystemd.end(), removal.begin(), removal.end());
  underSystemd.push_back({sudo, systemctl, "daemon-reload"});

  struct Case {
    std::string serviceManager;
    std::vector<std::vector<std::string>> expected;
  };
  for (const Case& c : {Case{"systemd", underSystemd}, Case{"supervisor", removal}}) {
    SCOPED_TRACE(c.serviceManager);
    UninstallerIntercomm uninstaller(table, {folder / "root", folder / "run", c.serviceManager});
    // Not installed: every step fails; twice in a row.
    tools.script({{{"systemctl"}, "", "Unit io.vessora.main.hive.service not loaded.\n", 5},
                  {{"rm"}, "", "No such file\n", 1}});
    for (int round = 0; round < 2; ++round) {
      int replies = 0;
      uninstaller.uninstallWithCompletion([&] { ++replies; });
      EXPECT_EQ(replies, 1);
      EXPECT_EQ(tools.commandLines(), c.expected);
      // Without this the second round would be compared with the calls of both rounds.
      tools.clearCalls();
    }
  }

  // The path names no file, so no command can start, yet the reply must still come.
  table.sudo = (folder / "missing-sudo").string();
  int replies = 0;
  UninstallerIntercomm(table, {folder / "root", folder / "run", "systemd"}).uninstallWithCompletion([&] { ++replies; });
  EXPECT_EQ(replies, 1);
}

}  // namespace
}  // namespace vessora
