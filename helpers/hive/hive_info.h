#pragma once

#include <string_view>

namespace vessora::hive {

// The information and launchd property lists embedded in the hive.
std::string_view infoPlist();
std::string_view launchdPlist();

}  // namespace vessora::hive
