#pragma once

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "api/network_router.h"
#include "api/vessora_network_environment.h"
#include "platform/net/http_client.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora::test {

// Test servers each have an authority of their own; one client trusts them
// all through one bundle in the test's folder.
inline void trust(net::HttpClient& client, const testing::TempFolder& folder,
                  std::initializer_list<const testing::HttpsTestServer*> servers) {
  const auto bundle = folder / "authorities.pem";
  std::ofstream out(bundle);
  for (const auto* server : servers) out << std::ifstream(server->caFile()).rdbuf() << '\n';
  out.close();
  client.setCAFile(bundle.string());
}

// A router over `hosts`, in fail-over order.
inline std::shared_ptr<NetworkRouter> routerFor(net::HttpClient& client, std::vector<std::string> hosts) {
  auto environment = VessoraNetworkEnvironment::make(VessoraNetworkEnvironment::Case::production,
                                                     std::make_shared<const std::vector<std::string>>(hosts));
  return NetworkRouter::make(environment, {}, client);
}

}  // namespace vessora::test
