#pragma once

#include <memory>

namespace vessora {

class UpdaterCoordinator;

// The updater of the running application: its bundle, its version, the
// deployment's feed host and key, and the update window.
std::shared_ptr<UpdaterCoordinator> makeProductUpdaterCoordinator();

}  // namespace vessora
