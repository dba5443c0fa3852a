/*
 * Turns a sign-in failure into one line of text that starts with its kind; only the message and
 * response kinds add details.
 */
#include "account/login_interactor_error.h"

namespace vessora {

std::string LoginInteractorError::description() const {
  switch (kind) {
    case Kind::message:
      return "LoginInteractorError.message: " + message;
    case Kind::response:
      // Without a body nothing follows the colon, and the empty optional is not read.
      return "LoginInteractorError.response: " + (response ? response->description() : std::string());
    case Kind::undefined:
      return "LoginInteractorError.undefined";
    case Kind::network:
      return "LoginInteractorError.network";
    case Kind::decoding:
      return "LoginInteractorError.decoding";
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return "LoginInteractorError";
}

}  // namespace vessora
