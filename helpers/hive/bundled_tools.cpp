/*
 * Points three tools of a copied table at the folder of the application's program.
 */
#include "helpers/hive/bundled_tools.h"

namespace vessora::hive {

helpers::ToolTable bundledTools(const helpers::HelperSettings& settings) {
  const helpers::ToolTable defaults;
  helpers::ToolTable tools = settings.tools;
  const auto folder = settings.application.parent_path();
  for (const char* name : {"pfctl", "networksetup", "dscacheutil"}) {
    std::string* slot = tools.field(name);
    // Only the text is compared, so a setting that spells out the default path is replaced too.
    if (*slot == *defaults.path(name)) *slot = (folder / name).string();
  }
  return tools;
}

}  // namespace vessora::hive
