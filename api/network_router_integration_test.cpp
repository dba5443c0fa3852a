/*
 * Runs the router, its tasks and its plugins against a scripted HTTPS server. The fixture empties
 * the global plugin list before and after each test, since that list outlives a router. Answers
 * are queued before the requests that use them, and their order decides which request gets which.
 * Where delivery comes on the main queue, the test pumps that queue; where a completion comes
 * straight from send() or a task, it can block on a promise instead. The last test sends nothing
 * and checks how the application's router is set up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

#include "api/network_plugins.h"
#include "api/network_router.h"
#include "api/network_task.h"
#include "api/recording_plugin.h"
#include "api/shared_network_router.h"
#include "api/test_endpoint.h"
#include "api/vessora_network_environment.h"
#include "foundation/support/launch_values.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "testing/https_test_server.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::ScriptedResponse;

// The smallest body the tests decode. An id that is missing or not a number makes decode fail,
// which several tests rely on.
struct Item {
  std::uint32_t id = 0;
  static Result<Item> decode(const coding::Decoder& decoder) {
    auto id = decoder.decode<std::uint32_t>("id");
    if (id.isFailure()) return id.error();
    return Item{*id};
  }
};

// Writes one line for each call, such as "REQ " with the URL or "RESP 401"; an absent status is
// logged as 0. The log is public so that a test can read it after handing the comet to a plugin.
class RecordingComet final : public NetworkComet {
 public:
  void request(const net::Request& request) override { log->add("REQ " + request.url->string()); }
  void response(const net::URLResponse& response, const std::optional<std::string>&) override {
    log->add("RESP " + std::to_string(response.statusCode.value_or(0)));
  }
  std::shared_ptr<test::CallLog> log = std::make_shared<test::CallLog>();
};

class RouterOverHttpsTest : public ::testing::Test {
 protected:
  RouterOverHttpsTest() {
    NetworkRouter::resetGlobalPlugins();
    client_.setCAFile(server_.caFile());
  }
  ~RouterOverHttpsTest() override { NetworkRouter::resetGlobalPlugins(); }

  // Builds the environment from the given hosts, so requests go to the test server although the
  // case is production.
  std::shared_ptr<NetworkRouter> routerFor(std::vector<std::string> hosts,
                                           std::vector<NetworkRouter::Plugin> plugins = {}) {
    auto environment = VessoraNetworkEnvironment::make(
        VessoraNetworkEnvironment::Case::production, std::make_shared<const std::vector<std::string>>(hosts));
    return NetworkRouter::make(environment, std::move(plugins), client_);
  }

  // Sends through `request<T>` and pumps the main queue until delivery;
  // checks the delivery happens once, on the main thread.
  template <typename T>
  Result<NetworkRouter::Decoded<T>> request(NetworkRouter& router, NetworkRouter::Target target) {
    std::optional<Result<NetworkRouter::Decoded<T>>> delivered;
    int deliveries = 0;
    // The callback writes to locals by reference, so this function has to keep pumping until the
    // delivery has come.
    router.request<T>(target, StubBehavior::never(), std::nullopt, [&](Result<NetworkRouter::Decoded<T>> result) {
      EXPECT_TRUE(dispatch::isMainThread());
      ++deliveries;
      delivered = std::move(result);
    });
    EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return delivered.has_value(); }, 20s));
    // Runs whatever is still queued, so that a second delivery would be counted before the check.
    dispatch::MainRunLoop::runUntilIdle();
    EXPECT_EQ(deliveries, 1);
    return std::move(*delivered);
  }

  // Declared before client_, so the client is destroyed first, while the server still exists.
  HttpsTestServer server_;
  net::HttpClient client_;
};

// The router treats a 500 as an answer: decode() looks at the body, not the status, so a readable
// body succeeds and the status stays available beside it.
TEST_F(RouterOverHttpsTest, AServerErrorIsAnAnswerAndItsBodyIsDecoded) {
  server_.enqueue({.status = 500, .headers = {{"Content-Type", "application/json"}}, .body = R"({"id": 5})"});
  auto router = routerFor({server_.host()});
  router->setCustomHeaders(HTTPHeaders{{"User-Agent", userAgent({"2.1", "77", "V"})}});
  auto target = test::endpoint();
  target->endpointTask = Task::requestParameters({{"nodes", "all"}}, ParameterEncoding::query);
  // Written in lower case, yet looked up as "Authorization" below: header names do not depend on
  // case.
  target->endpointHeaders = HTTPHeaders{{"authorization", "Bearer token"}};

  auto result = request<Item>(*router, target);

  ASSERT_TRUE(result) << result.error().description();
  EXPECT_EQ(result->first.id, 5u);
  EXPECT_EQ(result->second.statusCode, 500);
  ASSERT_TRUE(result->second.response);
  EXPECT_EQ(result->second.response->headers.value("content-type"), "application/json");
  const auto seen = server_.requests().at(0);
  EXPECT_EQ(seen.target, "/v1/test?nodes=all");
  EXPECT_EQ(seen.header("User-Agent"), "App: 2.1 (77), macOS: V");
  EXPECT_EQ(seen.header("Authorization"), "Bearer token");
}

TEST_F(RouterOverHttpsTest, BadAnswersFailAsDecodeOnTheMainQueueOnce) {
  struct Case {
    const char* name;
    ScriptedResponse script;
    int status;
  };
  // Status 0 marks the rows where no complete answer arrives: one announces 50 bytes and sends 9,
  // the other drops the connection. In the UTF-8 row, 0xC3 opens a two-byte sequence that 0x28
  // cannot continue.
  const Case cases[] = {
      {"malformed JSON", {.body = R"({"id": )"}, 200},
       {"wrong type", {.body = R"({"id": "5"})"}, 200},
      {"not UTF-8", {.body = "{\"id\": \"\xc3\x28\"}"}, 200},
      {"HTML error page", {.status = 502, .body = "<html>Bad gateway</html>"}, 502},
      {"truncated body", {.body = R"({"id": 5})", .contentLength = 50}, 0},
      {"dropped connection", {.dropConnection = true}, 0},
  };
  auto router = routerFor({server_.host()});
  for (const auto& c : cases) {
    server_.enqueue(c.script);
    auto result = request<Item>(*router, test::endpoint());
    ASSERT_TRUE(result.isFailure()) << c.name;
    const auto* error = result.error().as<NetworkRouterError>();
    ASSERT_TRUE(error && error->kind == NetworkRouterError::Kind::decode) << c.name;
    // The error keeps the answer it failed on, so the status is still there for description() to
    // choose its sentence by.
    EXPECT_EQ(error->response->statusCode, c.status) << c.name;
    EXPECT_EQ(error->response->response.has_value(), c.status != 0) << c.name;
  }
}

// Nothing listens on the port, so no HTTP response exists. Without decoding, the result is still a
// success with status 0 and an empty body; request<T> would turn it into a decode error.
TEST_F(RouterOverHttpsTest, AnUnreachableHostGivesStatusZeroWithoutPluginAnswers) {
  auto log = std::make_shared<test::CallLog>();
  auto router = routerFor({"127.0.0.1:" + std::to_string(testing::closedLocalPort())},
                          {std::make_shared<test::RecordingPlugin>("own", log)});
  std::optional<Result<Response>> delivered;
  router->requestResponse(test::endpoint(), StubBehavior::never(), [&](Result<Response> r) { delivered = r; });
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return delivered.has_value(); }, 20s));
  ASSERT_TRUE(delivered->isSuccess());
  EXPECT_EQ((*delivered)->statusCode, 0);
  EXPECT_EQ((*delivered)->data, "");
  EXPECT_FALSE((*delivered)->response);
  // The list ends at process, because complete() calls didReceive only when the answer holds an
  // HTTP response.
  EXPECT_EQ(log->snapshot(), (std::vector<std::string>{"own.willSend", "own.prepare", "own.process"}));
}

TEST_F(RouterOverHttpsTest, AnswersOverHttpReachDidReceiveOwnPluginsFirst) {
  server_.enqueue({.body = "{}"});
  auto log = std::make_shared<test::CallLog>();
  NetworkRouter::registerPlugin(std::make_shared<test::RecordingPlugin>("global", log));
  auto stopper = std::make_shared<test::RecordingPlugin>("own", log, "Own");
  stopper->stopInDidReceive = true;
  auto router = routerFor({server_.host()}, {stopper});

  std::promise<Result<Response>> done;
  // send() does not deliver on the main queue, so this thread can block on the future. With
  // requestResponse the wait would time out, as nothing would pump the queue.
  router->send(test::endpoint(), StubBehavior::never(), [&](Result<Response> r) { done.set_value(r); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto result = future.get();

  ASSERT_TRUE(result.isFailure());
  EXPECT_TRUE(result.error().is(NetworkRouterError::cancelledByPlugin("Own")));
  // The global plugin leads on the way out and the own plugin on the way back. The global
  // didReceive is missing since the own plugin stopped the answer first.
  EXPECT_EQ(log->snapshot(), (std::vector<std::string>{"global.willSend", "own.willSend", "global.prepare",
                                                       "own.prepare", "own.process", "global.process",
                                                       "own.didReceive"}));
}

TEST_F(RouterOverHttpsTest, CancelledRequestsAreNeverDelivered) {
  // The second answer takes longer than the first, so a cancelled request that was delivered after
  // all would have been counted by the time the second one arrives.
  server_.enqueue({.body = R"({"id": 1})", .delay = 200ms});
  server_.enqueue({.body = R"({"id": 2})", .delay = 600ms});
  auto router = routerFor({server_.host()});
  // Atomic because the completion given to send() may run on another thread.
  std::atomic<int> cancelledCalls = 0;
  auto token = router->send(test::endpoint(), StubBehavior::never(), [&](Result<Response>) { ++cancelledCalls; });
  ASSERT_TRUE(token);
  // Waits until the server has seen the request, so the cancel hits one that is under way.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return server_.requests().size() == 1; }, 20s));
  router->cancel(*token);

  auto later = request<Item>(*router, test::endpoint());
  ASSERT_TRUE(later);
  EXPECT_EQ(later->first.id, 2u);
  EXPECT_EQ(cancelledCalls, 0);
}

// Uses a task without a router. The task itself does report cancelled; the silence after
// NetworkRouter::cancel() comes from the token having left the map.
TEST_F(RouterOverHttpsTest, ATaskCancelledWhileHeldReportsCancelled) {
  // The long delay leaves time to cancel before an answer could arrive.
  server_.enqueue({.body = "late", .delay = 5s});
  std::promise<Result<Response>> done;
  auto task = std::make_shared<NetworkTask>(
      net::Request(*net::URL::parse(server_.url("/"))),
      [&](const std::string& token, Result<Response> r) {
        EXPECT_EQ(token, "T");
        done.set_value(r);
      },
      "T", client_);
  task->start();
  task->cancel();
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto result = future.get();
  ASSERT_TRUE(result.isFailure());
  EXPECT_TRUE(result.error().is(NetworkRouterError::cancelled()));
}

TEST_F(RouterOverHttpsTest, AFileURLAnswersWithItsBodyAndStatusZero) {
  // The process id in the name keeps test processes running side by side from sharing the file.
  const auto file = std::filesystem::temp_directory_path() / ("router-file-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the body is on file before the
  // task reads it.
  std::ofstream(file) << "body";
  std::promise<Result<Response>> done;
  auto task = std::make_shared<NetworkTask>(net::Request(*net::URL::parse("file://" + file.string())),
                                            [&](const std::string&, Result<Response> r) { done.set_value(r); }, "T",
                                            client_);
  task->start();
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto result = future.get();
  std::filesystem::remove(file);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->statusCode, 0);
  EXPECT_EQ(result->data, "body");
  EXPECT_FALSE(result->response);
}

TEST_F(RouterOverHttpsTest, SessionErrorBodiesAlternateRefreshAndClearAndCancelTheRequest) {
  std::vector<ErrorNetworkPlugin::Reaction> posted;
  std::mutex mutex;
  auto comet = std::make_shared<RecordingComet>();
  // Registered before the error plugin, so the logger sees an answer before that plugin stops it.
  // In the other order the 401 and 200 lines would be missing from the log.
  NetworkRouter::registerPlugin(std::make_shared<NetworkLoggerPlugin>(comet));
  auto errorPlugin = std::make_shared<ErrorNetworkPlugin>("ErrorNetworkPlugin", 0, [&](auto reaction) {
    // The reaction may be posted from another thread, so the vector is locked while it grows.
    std::lock_guard lock(mutex);
    posted.push_back(reaction);
  });
  NetworkRouter::registerPlugin(errorPlugin);
  auto router = routerFor({server_.host()});

  const std::string expired = R"({"code": 1001, "reason": "expired"})";
  // The first two answers differ in status but share code 1001, which shows that the body alone
  // triggers the reaction.
  server_.enqueue({.status = 401, .body = expired});
  server_.enqueue({.status = 200, .body = expired});
  server_.enqueue({.status = 400, .body = R"({"code": 1002, "reason": "other"})"});
  for (int i = 0; i < 2; ++i) {
    auto result = request<Item>(*router, test::endpoint());
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(result.error().is(NetworkRouterError::cancelledByPlugin("ErrorNetworkPlugin")));
  }
  // Code 1002 passes the error plugin, and the body then fails to decode as an Item because it has
  // no id.
  auto other = request<Item>(*router, test::endpoint());
  ASSERT_TRUE(other.isFailure());
  EXPECT_EQ(other.error().as<NetworkRouterError>()->kind, NetworkRouterError::Kind::decode);

  EXPECT_EQ(posted, (std::vector{ErrorNetworkPlugin::Reaction::refresh, ErrorNetworkPlugin::Reaction::clear}));
  // Starting from 0, the two session errors raise the count to 2; the 1002 answer leaves it alone.
  EXPECT_EQ(errorPlugin->count(), 2);
  const std::string url = server_.url("/v1/test");
  EXPECT_EQ(comet->log->snapshot(), (std::vector<std::string>{"REQ " + url, "RESP 401", "REQ " + url, "RESP 200",
                                                               "REQ " + url, "RESP 400"}));
}

TEST(SharedNetworkRouterTest, StartsAtTheFirstProductionHostWithTheUserAgent) {
  EXPECT_EQ(userAgent({"1.0", "1", "V"}), "App: 1.0 (1), macOS: V");
  auto router = makeApplicationRouter({"1.0", "1", "Linux 6.1"}, net::HttpClient::shared());
  EXPECT_EQ(router->environment()->host(), VessoraNetworkEnvironment::production(0)->host());
  EXPECT_EQ(router->customHeaders(), (HTTPHeaders{{"User-Agent", "App: 1.0 (1), macOS: Linux 6.1"}}));
  // Both calls must return the same instance, not merely equal routers.
  EXPECT_EQ(sharedNetworkRouter(), sharedNetworkRouter());
  // The versions depend on where the test runs, so the expected text is built from the same
  // sources instead of being written out.
  EXPECT_EQ(sharedNetworkRouter()->customHeaders()->at("User-Agent"),
            userAgent({bundleShortVersion(), bundleVersion(), operatingSystemVersionString()}));
}

}  // namespace
}  // namespace vessora
