#pragma once

#include <string_view>

namespace vessora {

// Where the application's link to a privileged helper stands. The raw values
// are fixed: they are logged and compared across runs.
enum class XPCClientState {
  undefined = 0,
  initializing = 1,
  requireUpdate = 2,
  installing = 3,
  connected = 4,
  invalid = 5,
  interrupted = 6,
};

std::string_view name(XPCClientState state);

}  // namespace vessora
