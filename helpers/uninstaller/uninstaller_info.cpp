/*
 * Hands the uninstaller's label and two property-list names to the embedding macro.
 */
#include "helpers/daemon/embedded_plists.h"

namespace vessora::uninstaller {

VESSORA_EMBED_HELPER_PLISTS("io.vessora.main.uninstaller", kInfoPlist, kLaunchdPlist);

}  // namespace vessora::uninstaller
