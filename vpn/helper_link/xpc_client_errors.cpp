/*
 * Turns helper client errors into text for people to read, naming the type and case and putting a
 * carried error's own description in brackets.
 */
#include "vpn/helper_link/xpc_client_errors.h"

namespace vessora {

std::string XPCCommonClientError::description() const {
  switch (kind) {
    // With no underlying error the brackets stay empty: "XPCCommonClientError.proxy()".
    case Kind::proxy: return "XPCCommonClientError.proxy(" + (underlying ? underlying->description() : "") + ")";
    case Kind::unowned: return "XPCCommonClientError.unowned";
    case Kind::alreadyConnected: return "XPCCommonClientError.alreadyConnected";
    case Kind::incorrectType: return "XPCCommonClientError.incorrectType";
    case Kind::notConnected: return "XPCCommonClientError.notConnected";
    case Kind::emptyRemoteObject: return "XPCCommonClientError.emptyRemoteObject";
  }
  return "XPCCommonClientError";
}

std::string FirewallError::description() const {
  const char* operation = "state";
  switch (kind) {
    case Kind::enable: operation = "enable"; break;
    case Kind::activate: operation = "activate"; break;
    case Kind::deactivate: operation = "deactivate"; break;
    case Kind::state: operation = "state"; break;
  }
  // An activate failure whose underlying description is "busy" reads
  // "FirewallError.activate(busy)".
  return std::string("FirewallError.") + operation + "(" + underlying.description() + ")";
}

}  // namespace vessora
