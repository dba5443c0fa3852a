#pragma once

#include <functional>
#include <memory>

#include "vpn/helper_link/hive_check_flow.h"

namespace vessora {

class CometLogger;
class HelperBlessing;
struct HelperLinkSettings;

// The process's way of installing helpers, from the deployment's helper
// `settings` and the main bundle: every install through it asks the same
// cached authorization and goes through one installer and supervisor. The
// launch makes it once. Installer failures go to `logger`.
std::shared_ptr<HelperBlessing> makeHelperBlessing(const HelperLinkSettings& settings, CometLogger* logger);

// The check and install flow's parts in the application: the hive client
// `hiveClient` gives, and uninstaller clients that install through
// `blessing`, the one the hive client takes too.
HiveCheckFlow::Parts hiveCheckParts(std::function<std::shared_ptr<VessoraHiveClient>()> hiveClient,
                                    const HelperLinkSettings& settings, std::shared_ptr<HelperBlessing> blessing,
                                    CometLogger* logger);

}  // namespace vessora
