/*
 * Gives each FutureError a fixed text; a value outside the listed enumerators falls through to the
 * bare type name.
 */
#include "foundation/async/future_error.h"

namespace vessora {

std::string describe(FutureError error) {
  switch (error) {
    case FutureError::none:
      return "FutureError.none";
    case FutureError::emptyInitValue:
      return "FutureError.emptyInitValue";
    case FutureError::noSuchElement:
      return "FutureError.noSuchElement";
  }
  return "FutureError";
}

}  // namespace vessora
