#pragma once

#include <functional>
#include <memory>

#include "vpn/helper_link/hive_check_flow.h"

namespace vessora {

class HelperBlessing;

// The process's way of installing helpers, made on first use from the
// deployment's helper settings and the main bundle: every install asks the
// same cached authorization and goes through one installer and supervisor.
std::shared_ptr<HelperBlessing> sharedHelperBlessing();

// The check and install flow's parts in the application: the hive client
// `hiveClient` gives (made on first use), and uninstaller clients that
// install through the shared blessing. The hive client is handed in, as it
// takes its blessing from here.
HiveCheckFlow::Parts sharedHiveCheckParts(std::function<std::shared_ptr<VessoraHiveClient>()> hiveClient);

}  // namespace vessora
