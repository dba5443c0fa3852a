/*
 * Runs both encoders directly on hand-made requests, with no router or endpoint involved. Each
 * test encodes parameters and then inspects the URL, or the body and headers, that the encoder
 * changed or had to leave alone.
 */
#include "api/parameter_encoder.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "api/network_router_error.h"

namespace vessora {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid URL.
net::Request requestTo(const std::string& url) { return net::Request(*net::URL::parse(url)); }

TEST(URLParameterEncoderTest, ReplacesTheQueryAndEncodesValuesButNotKeys) {
  net::Request request = requestTo("https://api.example.net/v1/servers?stale=1");
  const Parameters parameters{{"nodes", "all"},
                              {"includegeo", 1},
                              {"flag", true},
                              {"filter[name]", "a b&c=d+e%"},
                              {"ids", coding::AnyArray{"x", "y"}}};

  ASSERT_TRUE(URLParameterEncoder().encode(parameters, request));

  const std::string query = request.url->query().value_or("");
  EXPECT_EQ(query.find("stale"), std::string::npos);
  // Items are searched for one by one, so their order is left open. In the filter value, space, &,
  // =, + and % become %20, %26, %3D, %2B and %25, while the brackets in the name stay as they are.
  for (const char* item : {"nodes=all", "includegeo=1", "flag=true", "filter[name]=a%20b%26c%3Dd%2Be%25",
                           "ids=[%22x%22,%22y%22]"}) {
    EXPECT_NE(query.find(item), std::string::npos) << item << " in " << query;
  }
  // Five parameters need four separators; an unescaped & inside a value would make a fifth.
  EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 4);
}

TEST(URLParameterEncoderTest, ARequestWithoutURLFails) {
  net::Request request;
  auto result = URLParameterEncoder().encode({{"a", 1}}, request);
  ASSERT_TRUE(result.isFailure());
  EXPECT_TRUE(result.error().is(NetworkRouterError::invalidUrl()));
}

TEST(JSONParameterEncoderTest, WritesAJSONBodyAndReplacesTheContentType) {
  net::Request request = requestTo("https://api.example.net/v1/login");
  // Set in lower case on purpose: the single field counted below shows that header names match
  // whatever their case.
  request.headers.set("content-type", "text/plain");
  ASSERT_TRUE(JSONParameterEncoder().encode({{"username", "u"}, {"key", "k"}, {"n", 2}}, request));

  ASSERT_TRUE(request.body);
  EXPECT_EQ(nlohmann::json::parse(*request.body), (nlohmann::json{{"username", "u"}, {"key", "k"}, {"n", 2}}));
  EXPECT_EQ(request.headers.fields().size(), 1u);
  EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
}

TEST(JSONParameterEncoderTest, UnserialisableParametersFailWithoutTouchingTheRequestOrShowingThem) {
  // The two rows fail at different points: the invalid byte makes the dump throw, while infinity
  // is refused by the finite-number check before any dump.
  for (const Parameters& parameters : {Parameters{{"password", std::string("secret\xff")}},
                                       Parameters{{"password", "secret"}, {"x", std::numeric_limits<double>::infinity()}}}) {
    net::Request request = requestTo("https://api.example.net/v1/login");
    auto result = JSONParameterEncoder().encode(parameters, request);
    ASSERT_TRUE(result.isFailure());
    const auto* error = result.error().as<NetworkRouterError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, NetworkRouterError::Kind::encoding);
    EXPECT_EQ(*error->params, parameters);
    // The error keeps the parameters for code to read, but its text must not reveal their values.
    EXPECT_EQ(result.error().description().find("secret"), std::string::npos);
    EXPECT_FALSE(request.body);
    EXPECT_TRUE(request.headers.empty());
  }
}

}  // namespace
}  // namespace vessora
