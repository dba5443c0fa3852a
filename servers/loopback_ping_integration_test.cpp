#include <gtest/gtest.h>

#include "platform/dispatch/main_run_loop.h"
#include "platform/net/echo_socket.h"
#include "servers/catalogue_test_support.h"
#include "servers/ping_servers_operation.h"

namespace vessora {
namespace {

bool icmpAvailable() {
  return net::openIcmpEchoSocket({}, [](std::vector<std::uint8_t>) {}).isSuccess();
}

TEST(LoopbackPingTest, TheKernelAnswersTwentyLoopbackAddressesAndAllAreReachable) {
  if (!icmpAvailable()) GTEST_SKIP() << "neither an ICMP datagram socket (ping group range) nor root";

  std::vector<ServerRecord> records;
  for (int i = 1; i <= 20; ++i) {
    auto json = test::serverJSON("City" + std::to_string(i));
    json["ip_address"] = "127.0.0." + std::to_string(i);
    auto server = test::server(json);
    records.push_back({Server::Group::premium, server->city, server->country, server});
  }
  auto conversion = test::finishedConversion(records);

  auto stage = std::make_shared<PingServersOperation>(nullptr);
  stage->addDependency(conversion);
  stage->start();
  // Each ping is bounded by its 5-second timeout.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return stage->isFinished(); }, std::chrono::seconds(20)));

  // Reachable: a class with a measured round trip shorter than the timeout
  // (a loaded machine may push loopback past the fastest class).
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

}  // namespace
}  // namespace vessora
