#pragma once

#include <spawn.h>

namespace vessora::system {

// Initialises `attributes` so that a child starts with no blocked signals
// and the default action for the stop and job signals: a parent may block
// them for a watcher thread, and a child that inherited that would never
// see an interrupt. `flags` are spawn flags to set besides.
void initialiseChildSignals(posix_spawnattr_t& attributes, short flags = 0);

}  // namespace vessora::system
