/*
 * Looks up both credentials in the keychain afresh on every call and keeps no copy of them between
 * calls.
 */
#include "app/main/overlays/tutorial_interactor.h"

#include "foundation/support/keychain_storage.h"

namespace vessora {
namespace {

std::string itemText(const char* key) {
  KeychainStorage keychain("");
  return keychain.get(key).value_or(std::string());
}

}  // namespace

std::string TutorialInteractor::username() { return itemText(usernameKey); }

std::string TutorialInteractor::password() { return itemText(passwordKey); }

}  // namespace vessora
