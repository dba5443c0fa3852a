#include "preferences/preferences_services.h"

#include "account/customer_module.h"
#include "account/session.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/user_settings.h"
#include "platform/system/bundle.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/login_items.h"
#include "platform/system/user_defaults.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {

Result<Void> setLauncherLoginItem(bool enabled) {
  const std::string identifier(system::kLauncherIdentifier);
  if (!enabled) return system::unregisterLoginItem(identifier);
  return system::registerLoginItem(
      {identifier, "VessoraVPN", system::launcherExecutable(system::Bundle::main()->bundlePath())});
}

PreferencesServices PreferencesServices::shared() {
  PreferencesServices services;
  services.settings = &UserSettings::shared();
  services.session = Session::shared();
  services.vpnSession = VPNSession::shared();
  services.customers = customerModule();
  services.store = DatabaseAnswer::shared();
  services.setLoginItem = setLauncherLoginItem;
  services.defaults = system::UserDefaults::standard();
  // No file chooser runs here: the proposed file is the answer.
  services.chooseSaveLocation = [](const std::filesystem::path& folder, const std::string& name,
                                   std::function<void(std::optional<std::filesystem::path>)> done) {
    done(folder / name);
  };
  return services;
}

}  // namespace vessora
