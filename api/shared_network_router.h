#pragma once

#include <memory>
#include <string>

#include "api/network_router.h"

namespace vessora {

struct UserAgentValues {
  std::string shortVersion = "1.0";
  std::string build = "1";
  std::string operatingSystemVersion;
};

// "App: <short version> (<build>), macOS: <system version>".
std::string userAgent(const UserAgentValues& values);

// A router as the application uses it: the first production host, no
// plugins of its own, the "User-Agent" field fixed from `values`, its
// requests sent through `client`.
std::shared_ptr<NetworkRouter> makeApplicationRouter(const UserAgentValues& values, net::HttpClient& client);

// The process's router, made on first use with this launch's values and the
// process's HTTP client.
std::shared_ptr<NetworkRouter> sharedNetworkRouter();

}  // namespace vessora
