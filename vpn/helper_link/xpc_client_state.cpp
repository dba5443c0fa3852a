/*
 * Maps link states to fixed names, returned as views of string literals that stay valid for the
 * whole run.
 */
#include "vpn/helper_link/xpc_client_state.h"

namespace vessora {

std::string_view name(XPCClientState state) {
  switch (state) {
    case XPCClientState::undefined: return "undefined";
    case XPCClientState::initializing: return "initializing";
    case XPCClientState::requireUpdate: return "requireUpdate";
    case XPCClientState::installing: return "installing";
    case XPCClientState::connected: return "connected";
    case XPCClientState::invalid: return "invalid";
    case XPCClientState::interrupted: return "interrupted";
  }
  // Reached only by a value outside the enumerators, such as 7 cast to the type.
  return "undefined";
}

}  // namespace vessora
