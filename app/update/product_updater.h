#pragma once

#include <memory>

#include "app/update/update_settings.h"

namespace vessora {

class UpdaterCoordinator;

// The updater of the running application: its bundle, its version, the
// deployment's feed host and key in `settings`, and the update window.
std::shared_ptr<UpdaterCoordinator> makeProductUpdaterCoordinator(UpdateSettings settings);

}  // namespace vessora
