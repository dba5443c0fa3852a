/*
 * Checks the table built from one application path and one overridden tool: untouched defaults
 * move beside the program, the override stays.
 */
#include "helpers/hive/bundled_tools.h"

#include <gtest/gtest.h>

namespace vessora::hive {
namespace {

TEST(BundledTools, TheBundlesToolsStandInUnlessTheSettingsNameOthers) {
  helpers::HelperSettings settings;
  settings.application = "/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN";
  settings.tools.networksetup = "/srv/stand-in/networksetup";
  const helpers::ToolTable tools = bundledTools(settings);
  EXPECT_EQ(tools.pfctl, "/opt/VessoraVPN.app/Contents/MacOS/pfctl");
  EXPECT_EQ(tools.dscacheutil, "/opt/VessoraVPN.app/Contents/MacOS/dscacheutil");
  EXPECT_EQ(tools.networksetup, "/srv/stand-in/networksetup");
  // sudo and killall are not among the replaced names, so their defaults come through unchanged.
  EXPECT_EQ(tools.sudo, helpers::ToolTable{}.sudo);
  EXPECT_EQ(tools.killall, helpers::ToolTable{}.killall);
}

}  // namespace
}  // namespace vessora::hive
