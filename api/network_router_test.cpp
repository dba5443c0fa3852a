/*
 * Sends stubbed endpoints through the router and checks the request it builds, the result it
 * reports and the order in which plugins run. Immediate stubs answer before the send returns, so
 * most tests read the result straight away; delayed ones wait for a clock that the test moves by
 * hand. Global plugins are state shared by the routers of the process, so the fixture clears them
 * around each test, and recording plugins write to one common log.
 */
#include "api/network_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "api/recording_plugin.h"
#include "api/test_endpoint.h"
#include "api/vessora_network_environment.h"
#include "foundation/async/either.h"
#include "platform/dispatch/clock.h"

namespace vessora {
namespace {

using test::CallLog;
using test::RecordingPlugin;

NetworkEnvironmentSwitchable::Ptr hostsEnvironment(std::vector<std::string> hosts, std::size_t index = 0) {
  return VessoraNetworkEnvironment::make(VessoraNetworkEnvironment::Case::production,
                                         std::make_shared<const std::vector<std::string>>(std::move(hosts)), index);
}

class NetworkRouterTest : public ::testing::Test {
 protected:
  // Reset at both ends: here against plugins left by another test in the process, in the
  // destructor so this test's own do not reach later ones.
  NetworkRouterTest() { NetworkRouter::resetGlobalPlugins(); }
  ~NetworkRouterTest() override { NetworkRouter::resetGlobalPlugins(); }

  std::shared_ptr<NetworkRouter> router(std::vector<NetworkRouter::Plugin> plugins = {}) {
    return NetworkRouter::make(hostsEnvironment({"api.example.net"}), std::move(plugins), net::HttpClient::shared());
  }

  // Sends an immediate stub and returns what the completion got.
  std::optional<Result<Response>> sendStub(NetworkRouter& router, NetworkRouter::Target target,
                                           std::optional<std::string>* token = nullptr) {
    // Captured by reference, so the completion must run before send returns. An immediate stub
    // answers on the calling thread; a delayed one would write to a local that is gone. Still
    // empty means the completion never ran, so callers check that first.
    std::optional<Result<Response>> received;
    auto t = router.send(std::move(target), StubBehavior::immediate(), [&](Result<Response> r) { received = r; });
    if (token) *token = t;
    return received;
  }

  dispatch::ManualClockScope time_;
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
};

TEST_F(NetworkRouterTest, BaseURLsResolveByOptionAndEnvironment) {
  const auto environment = hostsEnvironment({"api.example.net:8443"});
  const auto bad = hostsEnvironment({"bad host"});
  const auto custom = *net::URL::parse("https://other.example.net/base/");
  using E = NetworkRouterError;
  struct Case {
    BaseURLOptions options;
    const NetworkEnvironment* environment;
    std::optional<std::string> url;
    E error;
  };
  const Case cases[] = {
      {BaseURLOptions::custom(custom), nullptr, custom.string(), {}},
      {BaseURLOptions::apiService(), environment.get(), "https://api.example.net:8443/", {}},
      {BaseURLOptions::apiService(), nullptr, std::nullopt, E::invalidEnvironment()},
      {BaseURLOptions::apiService(), bad.get(), std::nullopt, E::invalidUrl()},
      {BaseURLOptions::notifyService(), environment.get(), std::nullopt, E::invalidUrl()},
      {BaseURLOptions::passportService(), environment.get(), std::nullopt, E::invalidUrl()},
      {BaseURLOptions::statService(), environment.get(), std::nullopt, E::invalidUrl()},
  };
  for (const auto& c : cases) {
    auto url = resolveBaseURL(c.options, c.environment);
    if (c.url) {
      ASSERT_TRUE(url) << *c.url;
      EXPECT_EQ(url->string(), *c.url);
    } else {
      ASSERT_TRUE(url.isFailure());
      EXPECT_TRUE(url.error().is(c.error)) << url.error().description();
    }
  }
}

TEST_F(NetworkRouterTest, BuildsTheRequestFromTheEndpoint) {
  auto r = router();
  r->setCustomHeaders(HTTPHeaders{{"User-Agent", "router"}, {"X-Both", "router"}});
  auto target = test::endpoint();
  target->endpointPath = "v1/get_customer_data/";
  target->endpointMethod = HTTPMethod::post;
  // X-Both is set on both sides to show that the endpoint wins over the router, and Content-Type
  // competes with the application/json that JSON encoding writes.
  target->endpointHeaders = HTTPHeaders{{"X-Both", "endpoint"}, {"Content-Type", "application/vnd.test"}};
  target->endpointTask = Task::requestCompositeParameters({{"username", "u"}}, {{"page", 2}});

  auto request = r->buildRequest(*target, r->environment().get());

  ASSERT_TRUE(request);
  EXPECT_EQ(request->url->string(), "https://api.example.net/v1/get_customer_data/?page=2");
  EXPECT_EQ(request->httpMethod, "POST");
  EXPECT_EQ(request->timeoutInterval, 30.0);
  // The username goes to the body and the page to the query. The body is compared as text, so the
  // two-space layout of jsonText counts.
  EXPECT_EQ(request->body, "{\n  \"username\": \"u\"\n}");
  EXPECT_EQ(request->headers.value("X-Both"), "endpoint");
  EXPECT_EQ(request->headers.value("User-Agent"), "router");
  EXPECT_EQ(request->headers.value("Content-Type"), "application/vnd.test");
  // A name set twice is replaced, not added again, which leaves User-Agent, X-Both and
  // Content-Type.
  EXPECT_EQ(request->headers.fields().size(), 3u);

  target->endpointPath = "";
  target->endpointTask = Task::request();
  EXPECT_EQ(r->buildRequest(*target, r->environment().get())->url->string(), "https://api.example.net/");
}

// An error type the router does not know, so finding it in the result shows that the endpoint's
// own error comes through unwrapped.
struct PreparationFailure {
  friend bool operator==(const PreparationFailure&, const PreparationFailure&) = default;
};

TEST_F(NetworkRouterTest, ABuildFailureFailsAtOnceWithItsOwnErrorAndNoToken) {
  auto failing = test::endpoint();
  failing->endpointTask = Task::custom([](net::Request&) -> Result<Void> { return PreparationFailure{}; });
  auto unserialisable = test::endpoint();
  // The byte 0xff never occurs in UTF-8, so the JSON dump throws, jsonText returns nothing and the
  // encoder reports an encoding error.
  unserialisable->endpointTask = Task::requestParameters({{"password", "\xff"}}, ParameterEncoding::json);
  auto noURL = test::endpoint();
  noURL->base = BaseURLOptions::statService();
  struct Case {
    const char* name;
    NetworkRouter::Target target;
    std::function<bool(const Error&)> expected;
  };
  const Case cases[] = {
      {"preparation", failing, [](const Error& e) { return e.is(PreparationFailure{}); }},
      {"encoding", unserialisable,
       [](const Error& e) { return e.is(NetworkRouterError{NetworkRouterError::Kind::encoding}); }},
      {"no URL", noURL, [](const Error& e) { return e.is(NetworkRouterError::invalidUrl()); }},
  };
  auto r = router();
  for (const auto& c : cases) {
    // Starts with a value, so an empty token afterwards must have come from send.
    std::optional<std::string> token = "unset";
    auto received = sendStub(*r, c.target, &token);
    EXPECT_FALSE(token) << c.name;
    ASSERT_TRUE(received && received->isFailure()) << c.name;
    EXPECT_TRUE(c.expected(received->error())) << c.name << ": " << received->error().description();
  }
}

TEST_F(NetworkRouterTest, WithoutAnEnvironmentOnlyCustomURLsAreSent) {
  auto r = NetworkRouter::make(nullptr, {}, net::HttpClient::shared());
  auto api = test::endpoint();
  auto custom = test::endpoint();
  custom->base = BaseURLOptions::custom(*net::URL::parse("https://other.example.net/"));
  custom->sample = "canned";

  auto refused = sendStub(*r, api);
  ASSERT_TRUE(refused && refused->isFailure());
  EXPECT_TRUE(refused->error().is(NetworkRouterError::invalidEnvironment())) << refused->error().description();
  auto answered = sendStub(*r, custom);
  ASSERT_TRUE(answered && *answered);
  EXPECT_EQ((*answered)->data, "canned");
  EXPECT_FALSE(r->hasNextEnvironment());
  EXPECT_FALSE(r->switchEnvironment());
  EXPECT_EQ(r->environment(), nullptr);
}

// The way back is not the way out reversed: the router's own plugin processes first, but the
// global ones keep their registration order. Each stage finishes for all plugins before the next
// begins, so every willSend precedes the first prepare.
TEST_F(NetworkRouterTest, PluginsRunGlobalFirstOnTheWayOutAndOwnFirstOnTheWayBack) {
  NetworkRouter::registerPlugin(std::make_shared<RecordingPlugin>("global1", log_));
  NetworkRouter::registerPlugin(std::make_shared<RecordingPlugin>("global2", log_));
  auto r = router({std::make_shared<RecordingPlugin>("own", log_)});
  auto target = test::endpoint();
  target->sample = "canned";

  std::optional<std::string> token;
  auto received = sendStub(*r, target, &token);

  ASSERT_TRUE(received && received->isSuccess());
  EXPECT_TRUE(token);
  // A stub has status 0 and the sample as its data, yet counts as a success.
  EXPECT_EQ((*received)->statusCode, 0);
  EXPECT_EQ((*received)->data, "canned");
  EXPECT_FALSE((*received)->response);
  // A stub has no HTTP response, so no didReceive.
  EXPECT_EQ(log_->snapshot(), (std::vector<std::string>{"global1.willSend", "global2.willSend", "own.willSend",
                                                        "global1.prepare", "global2.prepare", "own.prepare",
                                                        "own.process", "global1.process", "global2.process"}));
}

TEST_F(NetworkRouterTest, TheFirstStoppingPluginEndsTheChainAndNamesItself) {
  struct Case {
    const char* name;
    void (*script)(RecordingPlugin&);
    // The name the error carries, separate from the label used in the log. It may be missing, and
    // the error then names no plugin.
    std::optional<std::string> pluginName;
    NetworkRouterError expected;
    std::vector<std::string> calls;
  };
  // In the prepare row both plugins have run willSend, then stopper.prepare drops the request, so
  // later.prepare and both process calls are absent. A stop in willSend is reported as cancelled,
  // a drop in prepare or process as prevented.
  const Case cases[] = {
      {"willSend", [](RecordingPlugin& p) { p.stopInWillSend = true; }, "Stopper",
       NetworkRouterError::cancelledByPlugin("Stopper"), {"stopper.willSend"}},
      {"unnamed willSend", [](RecordingPlugin& p) { p.stopInWillSend = true; }, std::nullopt,
       NetworkRouterError::cancelledByPlugin(std::nullopt), {"stopper.willSend"}},
      {"prepare", [](RecordingPlugin& p) { p.dropInPrepare = true; }, "Stopper",
       NetworkRouterError::preventedByPlugin("Stopper"),
       {"stopper.willSend", "later.willSend", "stopper.prepare"}},
      {"process", [](RecordingPlugin& p) { p.dropInProcess = true; }, "Stopper",
       NetworkRouterError::preventedByPlugin("Stopper"),
       {"stopper.willSend", "later.willSend", "stopper.prepare", "later.prepare", "stopper.process"}},
  };
  for (const auto& c : cases) {
    // Global plugins pile up across rows: without the reset, the previous row's stopper would
    // still come first and end the chain. The log is cleared because the whole snapshot is
    // compared.
    NetworkRouter::resetGlobalPlugins();
    log_->clear();
    auto stopper = std::make_shared<RecordingPlugin>("stopper", log_, c.pluginName);
    c.script(*stopper);
    NetworkRouter::registerPlugin(stopper);
    NetworkRouter::registerPlugin(std::make_shared<RecordingPlugin>("later", log_, "Later"));
    auto r = router();

    auto received = sendStub(*r, test::endpoint());

    ASSERT_TRUE(received && received->isFailure()) << c.name;
    EXPECT_TRUE(received->error().is(c.expected)) << c.name << ": " << received->error().description();
    EXPECT_EQ(log_->snapshot(), c.calls) << c.name;
  }
}

TEST_F(NetworkRouterTest, DelayedStubsAnswerAfterTheirDelayUnlessCancelled) {
  auto r = router();
  auto target = test::endpoint();
  target->sample = "late";
  std::atomic<int> calls = 0;
  auto cancelledToken = r->send(target, StubBehavior::delayed(0.5), [&](Result<Response>) { ++calls; });
  std::promise<Response> answered;
  r->send(target, StubBehavior::delayed(0.5), [&](Result<Response> result) { answered.set_value(result.value()); });
  ASSERT_TRUE(cancelledToken);
  r->cancel("no such token");
  r->cancel(*cancelledToken);

  // At 0.4 of the 0.5 seconds a poll with zero wait must find nothing; the further 0.1 makes the
  // stub due.
  time_.advance(dispatch::seconds(0.4));
  auto future = answered.get_future();
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  time_.advance(dispatch::seconds(0.1));
  // Advancing the clock only makes the answer due. It runs on a global queue, so real time is
  // allowed for it to arrive.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get().data, "late");
  EXPECT_EQ(calls, 0);
}

TEST_F(NetworkRouterTest, SwitchingEnvironmentsWalksTheListAndWrapsAround) {
  auto r = NetworkRouter::make(hostsEnvironment({"h0", "h1", "h2", "h3"}), {}, net::HttpClient::shared());
  std::vector<std::pair<bool, std::string>> visited;
  // From h0, three switches reach h1, h2 and h3. The fourth returns false but still moves, back to
  // h0, so false means the list has wrapped, not that the host stayed.
  for (int i = 0; i < 4; ++i) {
    const bool moved = r->switchEnvironment();
    visited.emplace_back(moved, r->environment()->host());
  }
  EXPECT_EQ(visited, (std::vector<std::pair<bool, std::string>>{{true, "h1"}, {true, "h2"}, {true, "h3"}, {false, "h0"}}));

  // Index 3 is the last of four hosts. An environment does not wrap by itself: next gives null
  // there, and returning to the first host is the router's part.
  auto last = hostsEnvironment({"h0", "h1", "h2", "h3"}, 3);
  EXPECT_FALSE(last->hasNext());
  EXPECT_EQ(last->next(), nullptr);
  auto development = VessoraNetworkEnvironment::development(0);
  ASSERT_TRUE(development);
  EXPECT_TRUE(development->hasNext());
  EXPECT_FALSE(development->next()->hasNext());
  EXPECT_EQ(VessoraNetworkEnvironment::production(4), nullptr);
}

}  // namespace
}  // namespace vessora
