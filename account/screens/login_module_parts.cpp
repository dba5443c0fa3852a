/*
 * Resolves the services the sign-in modules use, preferring the ones handed in and falling back to
 * the application's shared ones.
 */
#include "account/screens/login_module_parts.h"

#include "account/customer_module.h"
#include "foundation/store/user_settings.h"
#include "platform/system/user_defaults.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {

std::shared_ptr<CustomerInteractorInput> LoginModuleParts::customerInteractor() const {
  return customer ? customer : customerModule()->interactor();
}

std::shared_ptr<system::UserDefaults> LoginModuleParts::userDefaults() const {
  return defaults ? defaults : system::UserDefaults::standard();
}

std::shared_ptr<VPNService> LoginModuleParts::vpnService() const {
  // When this function is set its answer stands, even a null one; the shared session is not asked
  // then.
  if (currentVPN) return currentVPN();
  const auto session = VPNSession::shared();
  return session ? session->currentVPN() : nullptr;
}

UserSettings& LoginModuleParts::userSettings() const { return settings ? *settings : UserSettings::shared(); }

}  // namespace vessora
