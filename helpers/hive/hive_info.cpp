/*
 * Has one macro define both property lists for the hive's identifier and returns them as string
 * views.
 */
#include "helpers/hive/hive_info.h"

#include "helpers/daemon/embedded_plists.h"

namespace vessora::hive {

VESSORA_EMBED_HELPER_PLISTS("io.vessora.main.hive", kInfoPlist, kLaunchdPlist);

std::string_view infoPlist() { return kInfoPlist; }
std::string_view launchdPlist() { return kLaunchdPlist; }

}  // namespace vessora::hive
