#pragma once

#include <functional>
#include <memory>

#include "account/screens/account_screen_settings.h"

namespace vessora {

namespace system {
class UserDefaults;
}

class CustomerInteractorInput;
class KeychainStorage;
class NetworkRouter;
class UserSettings;
class VPNService;

// What the sign-in window's modules work with. The application passes its
// keychain wrapper and leaves the rest empty, which means the process's own
// (the shared router, the customer module's calls, the standard defaults,
// the deployment's hosts, the shared VPN session's service, the shared
// settings); tests put
// their own in.
struct LoginModuleParts {
  std::shared_ptr<KeychainStorage> keychain;
  std::shared_ptr<NetworkRouter> router;
  std::shared_ptr<CustomerInteractorInput> customer;
  std::shared_ptr<system::UserDefaults> defaults;
  AccountScreenSettings pages = AccountScreenSettings::shared();
  std::function<std::shared_ptr<VPNService>()> currentVPN;
  UserSettings* settings = nullptr;

  std::shared_ptr<CustomerInteractorInput> customerInteractor() const;
  std::shared_ptr<system::UserDefaults> userDefaults() const;
  std::shared_ptr<VPNService> vpnService() const;
  UserSettings& userSettings() const;
};

}  // namespace vessora
