/*
 * Checks one ping from start to stored status, with a fake echo network for sockets and a manually
 * advanced clock for time. The fixture puts pinger callbacks on the main queue, so a test decides
 * when queued work and timers run. Each case sets how the network behaves, runs a PingOperation
 * over a ServerPingRecord, and then reads the status that reached the server. The class boundaries
 * are tested separately, without a network.
 */
#include "servers/ping_operation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "servers/catalogue_test_support.h"
#include "servers/icmp/fake_echo_socket.h"

namespace vessora {
namespace {

using PingKind = Server::PingStatus::Kind;
using Behaviour = test::FakeEchoNetwork::Behaviour;
using dispatch::seconds;

TEST(PingClassTest, BoundariesBetweenClasses) {
  struct Case {
    double seconds;
    PingKind kind;
  };
  // Each bound belongs to the slower class: 0.119 is still hight, while 0.12 is already medium and
  // 0.2 already low. A NaN must land in the slowest class, so that a broken measurement cannot
  // rank a server first.
  for (const auto& c : {Case{0.0, PingKind::hight}, Case{0.119, PingKind::hight}, Case{0.12, PingKind::medium},
                        Case{0.199, PingKind::medium}, Case{0.2, PingKind::low}, Case{5.0, PingKind::low},
                        Case{std::nan(""), PingKind::low}}) {
    EXPECT_EQ(ServerPingRecord::classify(c.seconds).kind, c.kind) << c.seconds;
  }
}

class PingOperationTest : public ::testing::Test {
 protected:
  PingEnvironment environment() {
    PingEnvironment environment;
    environment.callbackQueue = &dispatch::Queue::main();
    environment.openSocket = network->opener();
    environment.resolve = [](const std::string& host) -> Result<sockaddr_in> {
      // Only this name fails to resolve. It is not a numeric address either, so the operation
      // sends its lookup through the callback queue instead of resolving inside main().
      if (host == "unresolvable") return PingError::of(PingError::Kind::addressLookupError);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
      return address;
    };
    return environment;
  }

  // Runs one ping of a server at `ip` and lets `elapsed` of virtual time pass.
  std::shared_ptr<Server> ping(const std::string& ip, double elapsed, bool* finished = nullptr) {
    auto json = test::serverJSON();
    json["ip_address"] = ip;
    auto server = test::server(json);
    // The pinger's observer holds the operation only weakly, so this local pointer has to outlive
    // the clock steps below, or a late reply or timeout would find nobody to record it.
    auto operation = std::make_shared<PingOperation>(std::make_shared<ServerPingRecord>(server), environment());
    operation->start();
    // Runs the work queued by the start, including a name lookup, before any virtual time passes;
    // advancing then fires the timers that fall within the elapsed time.
    clock.runUntilIdle();
    clock.advance(seconds(elapsed));
    if (finished) *finished = operation->isFinished();
    return server;
  }

  dispatch::ManualClockScope clock;
  std::shared_ptr<test::FakeEchoNetwork> network = std::make_shared<test::FakeEchoNetwork>();
};

TEST_F(PingOperationTest, OutcomesOfOnePing) {
  bool finished = false;
  network->behaviour = Behaviour::echo;
  auto answered = ping("192.0.2.1", 0, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(answered->ping(), Server::PingStatus::hight(0.0));

  network->behaviour = Behaviour::silent;
  // Advancing by 5.0 reaches the configured timeout exactly. The timeout's duration counts as a
  // measurement, so the stored latency is 5.0.
  auto silent = ping("192.0.2.2", 5.0, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(silent->ping(), Server::PingStatus::low(5.0)) << "a timeout stays the slowest class";

  auto unresolvable = ping("unresolvable", 0, &finished);
  EXPECT_TRUE(finished);
  // A failed lookup ends the operation before a pinger exists, and the record is marked cancelled
  // rather than unreachable.
  EXPECT_EQ(unresolvable->ping(), Server::PingStatus::cancelled());
}

TEST_F(PingOperationTest, AServerWhoseRequestCannotBeSentIsUnreachableNotFastest) {
  network->behaviour = Behaviour::failSend;
  bool finished = false;
  auto server = ping("192.0.2.3", 0, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(server->ping(), Server::PingStatus::unreachable());
  // Ten seconds is twice the ping timeout, enough for a leftover timer to show itself as a second
  // send.
  clock.advance(seconds(10));
  EXPECT_EQ(network->sentCount(), 1u) << "the stopped pinger sends no retry";
}

// One reply in 65,535 has a zero checksum field, which the reply check
// refuses with the error of a request that could not be built; the reply
// still came back, and its time is the server's.
TEST_F(PingOperationTest, AReplyWithAZeroChecksumIsTimedNotUnreachable) {
  network->behaviour = Behaviour::echoWithZeroChecksum;
  // Time moves inside the send itself, so the round trip measures 0.15 although ping() is told to
  // let 0 seconds pass. That lies between 0.12 and 0.2, hence medium.
  network->duringSend = [this] { clock.advance(seconds(0.15)); };
  bool finished = false;
  auto server = ping("192.0.2.4", 0, &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(server->ping(), Server::PingStatus::medium(0.15));
}

TEST_F(PingOperationTest, CancellingARunningPingMarksItsServer) {
  auto server = test::server(test::serverJSON());
  auto operation = std::make_shared<PingOperation>(std::make_shared<ServerPingRecord>(server), environment());
  std::vector<Server::PingStatus> emitted;
  server->subscribePing([&](const Server::PingStatus& status) {
    emitted.push_back(status);
    return true;
  });
  operation->start();
  clock.runUntilIdle();
  operation->cancel();
  EXPECT_TRUE(operation->isFinished());
  // Goes past the 5-second timeout: had the cancelled pinger stayed active, its timeout would add
  // a second status to the list.
  clock.advance(seconds(10));
  EXPECT_EQ(emitted, std::vector<Server::PingStatus>{Server::PingStatus::cancelled()});

  auto untouched = test::server(test::serverJSON());
  auto early = std::make_shared<PingOperation>(std::make_shared<ServerPingRecord>(untouched), environment());
  // No pinger exists yet, so cancel() leaves the record alone. The operation's main() would mark
  // it cancelled, so an unknown status also shows that start() did not get that far.
  early->cancel();
  early->start();
  EXPECT_EQ(untouched->ping(), Server::PingStatus::unknown()) << "cancelled before starting: left alone";
}

}  // namespace
}  // namespace vessora
