/*
 * Builds the application's router on the production host at index 0 and sets its User-Agent before
 * handing it out.
 */
#include "api/shared_network_router.h"

#include "api/vessora_network_environment.h"
#include "foundation/support/launch_values.h"

namespace vessora {

std::string userAgent(const UserAgentValues& values) {
  // Version 2.1, build 45 on system 14.0 gives "App: 2.1 (45), macOS: 14.0".
  return "App: " + values.shortVersion + " (" + values.build + "), macOS: " + values.operatingSystemVersion;
}

std::shared_ptr<NetworkRouter> makeApplicationRouter(const UserAgentValues& values, net::HttpClient& client) {
  auto router = NetworkRouter::make(VessoraNetworkEnvironment::production(0), {}, client);
  router->setCustomHeaders(HTTPHeaders{{"User-Agent", userAgent(values)}});
  return router;
}

std::shared_ptr<NetworkRouter> sharedNetworkRouter() {
  // A function-local static is initialised once even if threads race here, so callers share one
  // router.
  static const auto router = makeApplicationRouter(
      {bundleShortVersion(), bundleVersion(), operatingSystemVersionString()}, net::HttpClient::shared());
  return router;
}

}  // namespace vessora
