/*
 * Gives each kind of CustomerModuleError its text, adding the underlying error's description for
 * `unknown`.
 */
#include "account/customer_module_error.h"

namespace vessora {

std::string CustomerModuleError::description() const {
  switch (kind) {
    case Kind::unknown:
      return "CustomerModuleError.unknown: " + (underlying ? underlying->description() : std::string());
    case Kind::notAllowed:
      return "CustomerModuleError.notAllowed";
    case Kind::emptySession:
      return "CustomerModuleError.emptySession";
    case Kind::empty:
      return "CustomerModuleError.empty";
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return "CustomerModuleError";
}

}  // namespace vessora
