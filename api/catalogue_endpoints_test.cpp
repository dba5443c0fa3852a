/*
 * Builds the request for each server and location endpoint through a real router and compares the
 * URL, method, body, timeout and authorization with a table. Nothing is sent. The environment has
 * a single made-up host, so each expected URL starts with it.
 */
#include <gtest/gtest.h>

#include "api/geo_service.h"
#include "api/network_router.h"
#include "api/server_service.h"
#include "api/vessora_network_environment.h"

namespace vessora {
namespace {

TEST(CatalogueEndpointsTest, EveryCaseBuildsAnAuthorisedGetWithItsQuery) {
  auto router = NetworkRouter::make(
      VessoraNetworkEnvironment::make(
          VessoraNetworkEnvironment::Case::production,
          std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"api.example.net"}), 0),
      {}, net::HttpClient::shared());
  struct Case {
    NetworkRouter::Target target;
    std::string url;  // the query items in the order the encoder writes them
    std::string authorization;
    double timeout;
  };
  const Case cases[] = {
      {ServerService::servers("t1", false), "https://api.example.net/v1/servers?nodes=all", "Bearer t1", 30.0},
      {ServerService::servers("t2", true), "https://api.example.net/v1/servers?includegeo=1&nodes=all", "Bearer t2", 30.0},
      {ServerService::protocols(""), "https://api.example.net/v1/protocols", "Bearer ", 30.0},
      {GeoService::current("t3"), "https://api.example.net/v1/ipgeo", "Bearer t3", 5.0},
      {GeoService::ip("10.0.0.1 x", "t4"), "https://api.example.net/v1/ipgeo?ip=10.0.0.1%20x", "Bearer t4", 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = router->buildRequest(*c.target, router->environment().get());
    // Must be an assertion that stops the test, since the lines below dereference the request.
    ASSERT_TRUE(request) << request.error().description();
    EXPECT_EQ(request->url->string(), c.url);
    EXPECT_EQ(request->httpMethod, "GET");
    // The parameters belong in the URL, so a body here would mean they were encoded in the wrong
    // place.
    EXPECT_FALSE(request->body);
    EXPECT_EQ(request->timeoutInterval, c.timeout);
    EXPECT_EQ(request->headers.value("authorization"), c.authorization);
  }
}

}  // namespace
}  // namespace vessora
