#include "api/network_router_error.h"

namespace vessora {

NetworkRouterError NetworkRouterError::encoding(Parameters params) {
  NetworkRouterError error{Kind::encoding};
  error.params = std::make_shared<const Parameters>(std::move(params));
  return error;
}

NetworkRouterError NetworkRouterError::cancelledByPlugin(std::optional<std::string> name) {
  return {Kind::cancelledByPlugin, std::move(name)};
}

NetworkRouterError NetworkRouterError::preventedByPlugin(std::optional<std::string> name) {
  return {Kind::preventedByPlugin, std::move(name)};
}

NetworkRouterError NetworkRouterError::decode(Error native, Response response) {
  NetworkRouterError error{Kind::decode};
  error.native = std::move(native);
  error.response = std::make_shared<const Response>(std::move(response));
  return error;
}

std::string NetworkRouterError::description() const {
  auto plugin = [this] { return name ? " by " + *name : std::string(); };
  switch (kind) {
    case Kind::encoding:
      return "NetworkRouterError.encoding (" + std::to_string(params ? params->size() : 0) + " parameters)";
    case Kind::cancelledByPlugin:
      return "NetworkRouterError.cancelledByPlugin" + plugin();
    case Kind::preventedByPlugin:
      return "NetworkRouterError.preventedByPlugin" + plugin();
    case Kind::decode: {
      const std::string status = response && response->statusCode ? std::to_string(*response->statusCode) : "none";
      // The decoder's text locates the fault by coding path; it never quotes the body.
      return "NetworkRouterError.decode (status " + status + "): " + (native ? native->description() : "");
    }
    case Kind::invalidEnvironment:
      return "NetworkRouterError.invalidEnvironment";
    case Kind::invalidUrl:
      return "NetworkRouterError.invalidUrl";
    case Kind::cancelled:
      return "NetworkRouterError.cancelled";
  }
  return "NetworkRouterError";
}

}  // namespace vessora
