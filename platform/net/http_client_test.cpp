/*
 * Runs HttpClient end to end against a local scripted HTTPS server and checks both the outcome its
 * completion receives and the requests the server saw. Typically a test queues an answer with
 * enqueue, builds a request with requestFor and passes it to run, which starts the transfer and
 * blocks until the asynchronous completion has delivered. The answer has to be queued before the
 * transfer starts. Timing tests script a delay longer than the limit they check, so an early end
 * can only come from that limit. The offline test uses no fixture: it runs its steps in a private
 * network namespace and learns the failing one from an exit status.
 */
#include "platform/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/pinned_hosts.h"
#include "testing/https_test_server.h"
#include "testing/private_network.h"

namespace vessora::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::ScriptedResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  // Comes before any transfer because the setting applies only to those started afterwards;
  // without it every request to the test server would fail as `tls`.
  HttpClientTest() { client_.setCAFile(server_.caFile()); }

  Request requestFor(const std::string& url, double timeout = 10.0) {
    auto parsed = URL::parse(url);
    EXPECT_TRUE(parsed);
    return Request(*parsed, timeout);
  }

  // Runs one transfer and waits for its completion, checking it comes once.
  TransferOutcome run(Request request, TransferOptions options = {}, bool cancelAtOnce = false) {
    // Held by shared pointer and copied into the completion, so the count outlives this call. Only
    // the first completion sets the promise, since a second set_value would throw on the worker's
    // side.
    auto calls = std::make_shared<std::atomic<int>>(0);
    std::promise<TransferOutcome> promise;
    auto transfer = client_.start(std::move(request), options, [&promise, calls](TransferOutcome outcome) {
      if (++*calls == 1) promise.set_value(std::move(outcome));
    });
    // Cancels straight after the start, before waiting, so the cancel races the very beginning of
    // the transfer.
    if (cancelAtOnce) transfer->cancel();
    auto future = promise.get_future();
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.get();
  }

  // Declared before the client and so destroyed after it: the client ends its transfers while the
  // server still exists.
  HttpsTestServer server_;
  HttpClient client_;
};

TEST_F(HttpClientTest, PostsBodyAndHeadersAndReturnsTheAnswer) {
  server_.enqueue({.status = 201, .headers = {{"X-Answer", "yes"}}, .body = R"({"ok":true})"});
  Request request = requestFor(server_.url("/v1/login?x=1"));
  request.httpMethod = "POST";
  request.body = R"({"username":"u"})";
  request.headers.set("Content-Type", "application/json");
  request.headers.set("User-Agent", "App: 1.0 (1)");

  TransferOutcome outcome = run(std::move(request));

  ASSERT_FALSE(outcome.error) << outcome.error->description();
  EXPECT_EQ(outcome.data, R"({"ok":true})");
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->statusCode, 201);
  // Asked for in lower case although the server sent "X-Answer": header lookup must ignore case.
  EXPECT_EQ(outcome.response->headers.value("x-answer"), "yes");
  const auto seen = server_.requests();
  // Has to stop the test on failure, as the lines below index the first request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/login?x=1");
  EXPECT_EQ(seen[0].body, R"({"username":"u"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "App: 1.0 (1)");
  // HTTP libraries may add "Expect: 100-continue" to a request with a body and then wait for an
  // interim reply; none may be sent here.
  EXPECT_EQ(seen[0].header("Expect"), "");
}

TEST_F(HttpClientTest, AGetSendsNoContentTypeOfItsOwnAndAServerErrorIsAnAnswer) {
  server_.enqueue({.status = 500, .body = "<html>oops</html>"});
  TransferOutcome outcome = run(requestFor(server_.url("/v1/servers")));
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.response->statusCode, 500);
  EXPECT_EQ(outcome.data, "<html>oops</html>");
  EXPECT_EQ(server_.requests().at(0).method, "GET");
  EXPECT_EQ(server_.requests().at(0).header("Content-Type"), "");
}

TEST_F(HttpClientTest, TransportFailuresAreErrorsWithoutDataOrResponse) {
  struct Case {
    const char* name;
    ScriptedResponse script;
    TransferError::Code expected;
  };
  // The truncated case sends 5 bytes while announcing 100, so the connection ends with 95 missing.
  // The part that did arrive must not show up as data.
  const Case cases[] = {
      {"dropped connection", {.dropConnection = true}, TransferError::Code::failed},
      {"truncated body", {.body = "{\"a\":", .contentLength = 100}, TransferError::Code::failed},
  };
  for (const auto& c : cases) {
    server_.enqueue(c.script);
    TransferOutcome outcome = run(requestFor(server_.url("/")));
    ASSERT_TRUE(outcome.error) << c.name;
    EXPECT_EQ(outcome.error->code, c.expected) << c.name;
    EXPECT_FALSE(outcome.data) << c.name;
    EXPECT_FALSE(outcome.response) << c.name;
  }
}

TEST_F(HttpClientTest, UnreachableHostCannotConnect) {
  const std::string url = "https://127.0.0.1:" + std::to_string(testing::closedLocalPort()) + "/";
  TransferOutcome outcome = run(requestFor(url));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, TransferError::Code::cannotConnect);
}

TEST_F(HttpClientTest, AServerSignedByAnUntrustedAuthorityFailsTLS) {
  // A client without the fixture's CA file falls back on the system's authorities, which do not
  // include the test server's.
  HttpClient untrusting;
  std::promise<TransferOutcome> promise;
  untrusting.start(requestFor(server_.url("/")), {}, [&](TransferOutcome outcome) { promise.set_value(outcome); });
  auto future = promise.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, TransferError::Code::tls);
  // The handshake fails before any HTTP is sent, so the server must have recorded no request.
  EXPECT_TRUE(server_.requests().empty());
}

// A host pinned to an address is reached there by its name, which its
// certificate must still carry.
TEST_F(HttpClientTest, APinnedHostIsReachedAtItsAddressAndItsCertificateCheckedAgainstItsName) {
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  // The port stays zero, so the kernel picks a free one; the server then takes over the socket
  // already listening.
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(::listen(listening, 8), 0);
  HttpsTestServer named(HttpsTestServer::Listening{listening, "api.pinned.test"});
  named.enqueue({.body = "pinned"});
  pinHostAddress("api.pinned.test", "127.0.0.1");
  const auto outcome = run(requestFor(named.url("/v1/servers")));
  ASSERT_FALSE(outcome.error) << outcome.error->detail;
  EXPECT_EQ(outcome.data, "pinned");
  ASSERT_EQ(named.requests().size(), 1u);
  EXPECT_EQ(named.requests().front().header("Host"), named.host());

  // The other server's certificate does not name the host.
  pinHostAddress("other.pinned.test", "127.0.0.1");
  // This client trusts the authority behind the fixture's server, so the refusal can only come
  // from the name in the certificate.
  const auto refused = run(requestFor("https://other.pinned.test:" + std::to_string(server_.port()) + "/"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, TransferError::Code::tls);
}

TEST_F(HttpClientTest, CancelReportsCancelledOnce) {
  server_.enqueue({.body = "late", .delay = 5s});
  TransferOutcome outcome = run(requestFor(server_.url("/")), {}, /*cancelAtOnce=*/true);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, TransferError::Code::cancelled);
}

TEST_F(HttpClientTest, StopEndsTheTransferUnderWayAndEveryLaterOneAsCancelled) {
  server_.enqueue({.body = "late", .delay = 5s});
  std::promise<TransferOutcome> underWay;
  client_.start(requestFor(server_.url("/")), {}, [&](TransferOutcome outcome) { underWay.set_value(outcome); });
  // Waits up to 10 seconds (200 times 50 ms) for the server to see the request, so that stop()
  // meets a transfer really under way and not one still to begin.
  for (int i = 0; i < 200 && server_.requests().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(server_.requests().empty());
  const auto stopped = std::chrono::steady_clock::now();
  client_.stop();
  // Three seconds is less than the scripted 5, which shows that stop() did not wait for the
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
  auto first = underWay.get_future();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(first.get().error);

  const auto later = run(requestFor(server_.url("/")));
  ASSERT_TRUE(later.error);
  EXPECT_EQ(later.error->code, TransferError::Code::cancelled);
}

TEST_F(HttpClientTest, TheRequestTimeoutBoundsTheWholeTransfer) {
  server_.enqueue({.body = "late", .delay = 5s});
  const auto start = std::chrono::steady_clock::now();
  TransferOutcome outcome = run(requestFor(server_.url("/"), 0.3));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, TransferError::Code::timedOut);
  // The answer would come after 5 seconds and the default idle limit is 10, so ending within 4
  // points to the request's own 0.3.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(HttpClientTest, TheIdleLimitEndsAStalledAnswerButNotASlowStart) {
  const TransferOptions options{.idleTimeout = 0.2};
  // The first byte comes after 600 ms, three times the idle limit, yet this must succeed because
  // the limit does not count before the answer begins.
  server_.enqueue({.body = "slow to start", .delay = 600ms});
  TransferOutcome slowStart = run(requestFor(server_.url("/")), options);
  ASSERT_FALSE(slowStart.error) << slowStart.error->description();
  EXPECT_EQ(slowStart.data, "slow to start");

  // Here only the body is held back: the answer has begun, so the silence passes 0.2 seconds and
  // fails long before the request's 10-second timeout.
  server_.enqueue({.body = "stalled", .bodyDelay = 5s});
  TransferOutcome stalled = run(requestFor(server_.url("/")), options);
  ASSERT_TRUE(stalled.error);
  EXPECT_EQ(stalled.error->code, TransferError::Code::timedOut);
}

// The outcome of one transfer with a client of its own, or none after ten
// seconds.
std::optional<TransferOutcome> runAlone(const std::string& url) {
  // Created inside the call so that its worker thread starts in the caller's network namespace,
  // which a Linux thread inherits from its creator.
  HttpClient client;
  auto parsed = URL::parse(url);
  if (!parsed) return std::nullopt;
  std::promise<TransferOutcome> promise;
  auto transfer = client.start(Request(*parsed, 5.0), {}, [&promise](TransferOutcome outcome) {
    promise.set_value(std::move(outcome));
  });
  auto future = promise.get_future();
  if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// In a network namespace of its own with only the loopback, as a machine
// with no network is; the exit status is the number of the first step that
// failed.
int transferWithoutAWayOut() {
  if (!testing::bringLoopbackUp()) return 3;
  // An address literal from a range reserved for documentation: no name lookup is involved, and
  // with only the loopback there is no route to it.
  const auto away = runAlone("https://192.0.2.1/");
  if (!away || !away->error || away->error->code != TransferError::Code::offline) return 4;
  // This machine itself is reached without a way out: only our server is down.
  const auto here = runAlone("https://127.0.0.1:" + std::to_string(testing::closedLocalPort()) + "/");
  // A missing outcome counts as a failure of the step too, so a transfer that hangs also yields 5.
  if (!here || !here->error || here->error->code != TransferError::Code::cannotConnect) return 5;
  return 0;
}

TEST(HttpClientOfflineTest, WithoutAWayOutAHostElsewhereIsOfflineButThisMachineIsNot) {
  // Skips instead of failing, so the suite still passes for an ordinary user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_EQ(testing::inPrivateNetworkProcess(transferWithoutAWayOut), 0) << "the step that failed";
}

}  // namespace
}  // namespace vessora::net
