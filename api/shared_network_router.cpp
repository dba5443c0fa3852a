#include "api/shared_network_router.h"

#include <sys/utsname.h>

#include "api/vessora_network_environment.h"

namespace vessora {
namespace {

UserAgentValues launchValues() {
  UserAgentValues values;
  utsname name{};
  if (uname(&name) == 0) values.operatingSystemVersion = std::string(name.sysname) + " " + name.release;
  return values;
}

}  // namespace

std::string userAgent(const UserAgentValues& values) {
  return "App: " + values.shortVersion + " (" + values.build + "), macOS: " + values.operatingSystemVersion;
}

std::shared_ptr<NetworkRouter> makeApplicationRouter(const UserAgentValues& values) {
  auto router = NetworkRouter::make(VessoraNetworkEnvironment::production(0));
  router->setCustomHeaders(HTTPHeaders{{"User-Agent", userAgent(values)}});
  return router;
}

std::shared_ptr<NetworkRouter> sharedNetworkRouter() {
  static const auto router = makeApplicationRouter(launchValues());
  return router;
}

}  // namespace vessora
