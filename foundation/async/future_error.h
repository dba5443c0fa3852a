#pragma once

#include <string>

namespace vessora {

// Failures raised by Future's own operations.
enum class FutureError {
  none,            // a failure without detail, raised by users of Future
  emptyInitValue,  // a future made from an absent value
  noSuchElement,   // a value rejected by `filter`
};

std::string describe(FutureError error);

}  // namespace vessora
