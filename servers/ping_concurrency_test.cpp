#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/dispatch/main_run_loop.h"
#include "servers/catalogue_test_support.h"
#include "servers/icmp/fake_echo_socket.h"
#include "servers/ping_servers_operation.h"

namespace vessora {
namespace {

using Behaviour = test::FakeEchoNetwork::Behaviour;
using Kind = Server::PingStatus::Kind;

// Pings 100 servers with the stage's real threads: sends and failure
// reports on the global queue, replies and timers on the main thread.
std::vector<ServerRecord> pingAll(Behaviour behaviour, std::vector<double>* progress) {
  auto network = std::make_shared<test::FakeEchoNetwork>();
  network->behaviour = behaviour;
  PingEnvironment environment;
  environment.openSocket = network->opener();
  environment.resolve = [](const std::string&) -> Result<sockaddr_in> {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return address;
  };

  std::vector<ServerRecord> records;
  for (int i = 0; i < 100; ++i) {
    auto server = test::server(test::serverJSON("City" + std::to_string(i)));
    records.push_back({Server::Group::premium, server->city, server->country, server});
  }
  auto conversion = test::finishedConversion(records);

  std::mutex mutex;
  auto stage = std::make_shared<PingServersOperation>(
      [&](double fraction) {
        std::lock_guard lock(mutex);
        progress->push_back(fraction);
      },
      environment);
  stage->addDependency(conversion);
  stage->start();
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return stage->isFinished(); }, std::chrono::seconds(30)));
  return records;
}

TEST(PingConcurrencyTest, EveryServerOfALargeCatalogueGetsItsClass) {
  std::vector<double> progress;
  for (const auto& record : pingAll(Behaviour::echo, &progress)) {
    // Answered: a measured class, never a timeout (the class itself depends
    // on how busy the machine is).
    const auto status = record.server->ping();
    EXPECT_TRUE(status.kind == Kind::hight || status.kind == Kind::medium || status.kind == Kind::low);
    EXPECT_LT(status.duration.value_or(5.0), 5.0);
  }
  EXPECT_EQ(progress.size(), 100u);
}

TEST(PingConcurrencyTest, FailedSendsOnTheCallbackQueueMarkEveryServerUnreachable) {
  std::vector<double> progress;
  for (const auto& record : pingAll(Behaviour::failSend, &progress)) {
    EXPECT_EQ(record.server->ping().kind, Kind::unreachable);
  }
}

}  // namespace
}  // namespace vessora
