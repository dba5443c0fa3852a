#pragma once

#include "helpers/daemon/helper_settings.h"

namespace vessora::hive {

// The tool table root uses. This system has no packet-filter,
// network-service or directory-cache tool of the other system's: the
// installed application's bundle carries our own beside its program, and
// they stand in for every one of those the settings leave at its default.
helpers::ToolTable bundledTools(const helpers::HelperSettings& settings);

}  // namespace vessora::hive
