/*
 * Switches the launcher's login item on or off and returns the outcome; removal needs just the
 * identifier, registration also the executable's place in the running bundle.
 */
#include "preferences/preferences_services.h"

#include "platform/system/bundle.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/login_items.h"

namespace vessora {

Result<Void> setLauncherLoginItem(bool enabled) {
  const std::string identifier(system::kLauncherIdentifier);
  if (!enabled) return system::unregisterLoginItem(identifier);
  return system::registerLoginItem(
      {identifier, "VessoraVPN", system::launcherExecutable(system::Bundle::main()->bundlePath())});
}

}  // namespace vessora
