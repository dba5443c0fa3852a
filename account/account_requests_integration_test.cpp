/*
 * Sends the session and customer calls through the real client and router to an HTTPS test server,
 * checking what goes over the wire and what the answers become. A test queues each answer before
 * the request that takes it, runs the main loop until the result arrives, then looks at the result
 * and, where the wire format matters, at the recorded requests. gtest builds a new fixture for
 * each test, so every test starts with its own server, client and router.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/account_test_support.h"
#include "account/customer_interactor.h"
#include "account/customer_module_error.h"
#include "account/session_service.h"
#include "platform/dispatch/main_run_loop.h"
#include "testing/https_test_server.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::RecordedRequest;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class AccountRequestsTest : public ::testing::Test {
 protected:
  AccountRequestsTest() { client.setCAFile(server.caFile()); }

  // Runs the main loop instead of blocking, because the result is delivered on this same thread
  // and a plain wait would keep it from arriving. The observer writes to a local, which is read
  // once the loop has seen it filled.
  template <typename T>
  Result<T> await(const FuturePtr<T>& future) {
    std::optional<Result<T>> outcome;
    future->observe([&](const Result<T>& r) {
      EXPECT_TRUE(dispatch::isMainThread());
      outcome = r;
    });
    EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return outcome.has_value(); }, 20s));
    return *outcome;
  }

  // The one request the server saw: its path, authorization and JSON body.
  static void expectRequest(const RecordedRequest& seen, const std::string& path, const std::string& authorization,
                            const nlohmann::json& body) {
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, path);
    EXPECT_EQ(seen.header("authorization"), authorization);
    EXPECT_EQ(seen.header("content-type"), "application/json");
    // Compared as parsed JSON, so key order and spacing do not matter, but an extra or missing key
    // fails.
    EXPECT_EQ(nlohmann::json::parse(seen.body), body);
  }

  // The order of declaration matters: the router's initializer uses both the client and the
  // server's host, and members are initialized in the order they are declared.
  HttpsTestServer server;
  net::HttpClient client;
  std::shared_ptr<NetworkRouter> router = test::routerFor(client, {server.host()});
};

TEST_F(AccountRequestsTest, SessionEndpointsSendTheirBodiesAndOnlyRefreshCarriesTheToken) {
  // Both answers are the same because the two requests are in flight together and either may reach
  // the server first.
  server.enqueue({.body = "{}"});
  server.enqueue({.body = "{}"});
  using Raw = Result<Response>;
  std::vector<Raw> answers;
  router->requestResponse(SessionService::login("jo", "p@ss", kKey), StubBehavior::never(),
                          [&](Raw r) { answers.push_back(r); });
  router->requestResponse(SessionService::refresh("ACCESS", "REFRESH"), StubBehavior::never(),
                          [&](Raw r) { answers.push_back(r); });
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return answers.size() == 2; }, 20s));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // Arrival order is not fixed, so sorting by path puts "/v1/login" at 0 and "/v3/refresh" at 1.
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.target < b.target; });
  expectRequest(seen[0], "/v1/login", "", {{"api_key", kKey}, {"username", "jo"}, {"password", "p@ss"}});
  expectRequest(seen[1], "/v3/refresh", "Bearer ACCESS", {{"refresh_token", "REFRESH"}});
}

TEST_F(AccountRequestsTest, CreatingAFreeAccountAnswersTheSuccessFlagOrTheRefusal) {
  CustomerInteractor interactor(router, kKey);
  server.enqueue({.body = R"({"success": false})"});
  auto created = await(interactor.create("new@vessora.io"));
  ASSERT_TRUE(created);
  // A "success" of false is still a successful result; only the value it carries is false.
  EXPECT_FALSE(*created);
  expectRequest(server.requests().at(0), "/v1/create_freemium", "", {{"api_key", kKey}, {"email", "new@vessora.io"}});

  server.enqueue({.status = 400, .body = R"({"code": 12, "reason": "taken"})"});
  auto refused = await(interactor.create("new@vessora.io"));
  ASSERT_TRUE(refused.isFailure());
  // `create` hands over the plain ErrorResponse, whereas `sync` wraps it in a CustomerModuleError.
  EXPECT_TRUE(refused.error().is(ErrorResponse{12, "taken"}));
}

TEST_F(AccountRequestsTest, CustomerDataSendsTheTokenInTheHeaderAlone) {
  CustomerInteractor interactor(router, kKey);
  server.enqueue({.body = R"({"data": {"sku": "premium_monthly", "email": "a@b.io", "end_date": "e",
      "username": "jo", "is_premium": true, "start_date": "s", "server_group": "g",
      "traffic_left_mb": 1, "traffic_total_mb": 2, "speed_limit_mbps": 3}})"});
  auto customer = await(interactor.sync("jo", "TOKEN"));
  ASSERT_TRUE(customer) << customer.error().description();
  EXPECT_EQ(customer->plan, Customer::Plan::premium("premium_monthly"));
  EXPECT_EQ(customer->email, "a@b.io");
  // The exact body comparison is what shows that the token is not repeated in the JSON.
  expectRequest(server.requests().at(0), "/v1/get_customer_data/", "Bearer TOKEN",
                {{"api_key", kKey}, {"username", "jo"}});
}

TEST_F(AccountRequestsTest, CustomerDataAnswers) {
  CustomerInteractor interactor(router, kKey);
  // No record in the answer stands in as the substitute record.
  for (const char* body : {R"({"data": null})", "{}"}) {
    server.enqueue({.body = body});
    auto customer = await(interactor.sync("jo", "T"));
    ASSERT_TRUE(customer) << body;
    EXPECT_EQ(*customer, Customer::empty()) << body;
  }
  // An error body is a refusal, not an answer without a record.
  server.enqueue({.status = 401, .body = R"({"code": 1002, "reason": "denied"})"});
  // The 401 does not keep the body from being decoded: its code and reason come back inside the
  // `unknown` error.
  auto refused = await(interactor.sync("jo", "T"));
  ASSERT_TRUE(refused.isFailure());
  const auto* error = refused.error().as<CustomerModuleError>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, CustomerModuleError::Kind::unknown);
  EXPECT_TRUE(error->underlying->is(ErrorResponse{1002, "denied"}));
  // A record that does not decode fails as the router's decoding error.
  server.enqueue({.body = R"({"data": {"email": "a@b.io"}})"});
  // With only an email, the body is neither an error body nor a complete record, so both sides of
  // the Either fail to decode.
  auto broken = await(interactor.sync("jo", "T"));
  ASSERT_TRUE(broken.isFailure());
  EXPECT_EQ(broken.error().as<NetworkRouterError>()->kind, NetworkRouterError::Kind::decode);
}

}  // namespace
}  // namespace vessora
