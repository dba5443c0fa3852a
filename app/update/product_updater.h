#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/update/update_settings.h"
#include "ui/routes/navigator.h"

namespace vessora {

class UpdaterCoordinator;

// The updater of the running application: its bundle, its version, the
// deployment's feed host and key in `settings`, and the update window. The
// quit before a relaunch goes to `navigator`; a root-owned bundle is replaced
// through `authorizationPrompt`, as the helpers are installed.
std::shared_ptr<UpdaterCoordinator> makeProductUpdaterCoordinator(UpdateSettings settings, Navigator navigator,
                                                                  std::vector<std::string> authorizationPrompt);

}  // namespace vessora
