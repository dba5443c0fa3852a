#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/screens/account_screen_settings.h"
#include "account/screens/login_banner.h"
#include "ui/routes/navigator.h"

namespace vessora {

namespace system {
class UserDefaults;
}

class CometLogger;
class CustomerInteractorInput;
class KeychainStorage;
class NetworkRouter;
class UserSettings;

// What the sign-in window's modules work with, handed in by whoever builds
// the window: the application its own services, tests their fakes. An empty
// router means the shared one; without settings the window counts as docked.
struct LoginModuleParts {
  std::shared_ptr<KeychainStorage> keychain;
  std::shared_ptr<NetworkRouter> router;
  std::shared_ptr<CustomerInteractorInput> customer;
  std::shared_ptr<system::UserDefaults> defaults;
  AccountScreenSettings pages;
  std::string apiKey;
  // Ends the tunnel and forgets its configuration, for a sign-out; none
  // leaves the tunnel alone.
  std::function<void()> endTunnel;
  UserSettings* settings = nullptr;
  // The window's error banner, one per window; none shows no errors.
  std::function<std::shared_ptr<LoginBanner>()> makeBanner;
  // Where the window's statistics and what happens to the stored
  // credentials are logged; none logs nothing.
  CometLogger* logger = nullptr;
  // Where the screens post their routes: the main screen once signed in,
  // the pages they open.
  Navigator navigator;
};

}  // namespace vessora
