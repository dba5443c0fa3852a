/*
 * Builds a router for tests from the production case of the environment, the caller's hosts and
 * the caller's client.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/network_router.h"
#include "api/vessora_network_environment.h"
#include "platform/net/http_client.h"

namespace vessora::test {

// A router over `hosts`, in fail-over order.
inline std::shared_ptr<NetworkRouter> routerFor(net::HttpClient& client, std::vector<std::string> hosts) {
  // With a single host, as the integration tests pass, there is nothing to fail over to.
  auto environment = VessoraNetworkEnvironment::make(VessoraNetworkEnvironment::Case::production,
                                                     std::make_shared<const std::vector<std::string>>(hosts));
  return NetworkRouter::make(environment, {}, client);
}

}  // namespace vessora::test
