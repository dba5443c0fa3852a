#include "account/screens/stored_credentials.h"

#include "account/login_view_interactor.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/support/keychain_storage.h"

namespace vessora {

void clearStoredCredentials() {
  KeychainStorage keychain;
  for (const char* key :
       {LoginViewInteractor::userKey, LoginViewInteractor::usernameKey, LoginViewInteractor::passwordKey}) {
    keychain.set(Data{}, key);
  }
  CometLogger::shared().event("source", {{"Keychain", "Clear"}}, std::nullopt);
}

}  // namespace vessora
