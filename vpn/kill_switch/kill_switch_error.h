#pragma once

#include <string>

namespace vessora {

// Errors of the kill switch as a whole.
enum class KillSwitchError {
  emptyClient,
  // The hive is not connected; it may need installing.
  installHelper,
};
std::string describe(KillSwitchError error);

}  // namespace vessora
