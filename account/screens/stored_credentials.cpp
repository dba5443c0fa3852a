/*
 * Empties the saved sign-in data by writing an empty value under each of its three keys, then logs
 * one event if a log is given.
 */
#include "account/screens/stored_credentials.h"

#include "account/login_view_interactor.h"
#include "foundation/logging/comet.h"
#include "foundation/support/keychain_storage.h"

namespace vessora {

void clearStoredCredentials(EventComet* events) {
  KeychainStorage keychain;
  for (const char* key :
       {LoginViewInteractor::userKey, LoginViewInteractor::usernameKey, LoginViewInteractor::passwordKey}) {
    keychain.set(Data{}, key);
  }
  if (events) events->event("source", {{"Keychain", "Clear"}}, std::nullopt);
}

}  // namespace vessora
