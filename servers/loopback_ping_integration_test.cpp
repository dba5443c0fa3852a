#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>

#include "platform/dispatch/main_run_loop.h"
#include "platform/net/echo_socket.h"
#include "servers/catalogue_test_support.h"
#include "servers/ping_servers_operation.h"
#include "testing/integration/network_namespace.h"

namespace vessora {
namespace {

bool icmpAvailable() {
  return net::openIcmpEchoSocket({}, [](std::vector<std::uint8_t>) {}).isSuccess();
}

std::vector<ServerRecord> loopbackRecords(int count) {
  std::vector<ServerRecord> records;
  for (int i = 0; i < count; ++i) {
    auto json = test::serverJSON("City" + std::to_string(i));
    json["ip_address"] = "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
    auto server = test::server(json);
    records.push_back({Server::Group::premium, server->city, server->country, server});
  }
  return records;
}

void pingAll(const std::vector<ServerRecord>& records, PingEnvironment environment, std::chrono::milliseconds limit) {
  auto stage = std::make_shared<PingServersOperation>(nullptr, std::move(environment));
  stage->addDependency(test::finishedConversion(records));
  stage->start();
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return stage->isFinished(); }, limit));
}

// Reachable: a class with a measured round trip shorter than the timeout
// (a loaded machine may push loopback past the fastest class).
void expectAllReachable(const std::vector<ServerRecord>& records) {
  using Kind = Server::PingStatus::Kind;
  for (const auto& record : records) {
    const auto status = record.server->ping();
    SCOPED_TRACE(record.server->ip);
    EXPECT_TRUE(status.kind == Kind::hight || status.kind == Kind::medium || status.kind == Kind::low)
        << static_cast<int>(status.kind);
    ASSERT_TRUE(status.duration);
    EXPECT_LT(*status.duration, 5.0);
  }
}

TEST(LoopbackPingTest, TheKernelAnswersTwentyLoopbackAddressesAndAllAreReachable) {
  if (!icmpAvailable()) GTEST_SKIP() << "neither an ICMP datagram socket (ping group range) nor root";
  const auto records = loopbackRecords(20);
  // Each ping is bounded by its 5-second timeout.
  pingAll(records, {}, std::chrono::seconds(20));
  expectAllReachable(records);
}

// Pings `count` loopback servers from a network namespace whose ping group
// range is `range`, with every reply told to its server once.
void pingAllInNamespace(int count, const char* range) {
  testing::NetworkNamespace::sweepAbandoned();
  testing::NetworkNamespace space("ping");
  ASSERT_TRUE(space.inside([range] { std::ofstream("/proc/sys/net/ipv4/ping_group_range") << range; }));

  PingEnvironment environment;
  environment.openSocket = [&](const net::EchoSocketOptions& options, net::DatagramReceiver receive) {
    Result<std::shared_ptr<net::EchoSocket>> opened = net::EchoSocketError{net::EchoSocketError::Kind::create};
    // The socket belongs to the namespace it was made in, whichever thread
    // uses it later.
    EXPECT_TRUE(space.inside([&] { opened = net::openIcmpEchoSocket(options, receive); }));
    return opened;
  };
  const auto records = loopbackRecords(count);
  std::mutex mutex;
  std::map<const Server*, int> told;
  Server::PingFollowing following([&](const Server& server) {
    std::lock_guard lock(mutex);
    ++told[&server];
  });
  pingAll(records, environment, std::chrono::seconds(60));
  expectAllReachable(records);
  std::lock_guard lock(mutex);
  for (const auto& record : records) EXPECT_EQ(told[record.server.get()], 1) << record.server->ip;
}

// Unprivileged datagram sockets, as on a user's machine: each takes its
// echo identifier from the kernel, so with many pingers at once no two
// share one and none loses its reply to another.
TEST(LoopbackPingTest, FiveHundredServersOverDatagramSocketsAreEachAnsweredOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  pingAllInNamespace(500, "0 2147483647\n");
}

// Where no one may have a datagram socket, root's pingers share one raw
// socket, whose reads hold the replies of several pingers at once.
TEST(LoopbackPingTest, FiveHundredServersOverTheSharedRawSocketAreEachAnsweredOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  pingAllInNamespace(500, "1 0\n");
}

}  // namespace
}  // namespace vessora
