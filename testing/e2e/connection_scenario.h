#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/scenario_test.h"
#include "testing/eventually.h"

namespace vessora::testing {

// What a program of the user's sends while the tunnel is down: datagrams
// and a connection attempt to a host beyond the world, a name look-up.
inline void sendProbes() {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  ::inet_pton(AF_INET, ProductWorld::kOutside, &target.sin_addr);
  for (const int port : {53, 80, 443}) {
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    const int datagrams = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int i = 0; i < 5; ++i) {
      [[maybe_unused]] auto sent =
          ::sendto(datagrams, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    ::close(datagrams);
    const int stream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    [[maybe_unused]] auto started = ::connect(stream, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(stream);
  }
}

// Whether nothing of the probes leaves the world outside the tunnel.
inline bool nothingLeaks(ProductWorld& world) {
  if (!world.resetDepartures()) return false;
  sendProbes();
  return world.departures().elsewhere == 0;
}

// A scenario with real OpenVPN servers in the provider's catalogue. The
// application connects by itself (automatic connection in its settings):
// nothing presses its buttons from outside.
class ConnectionScenario : public ScenarioTest {
 protected:
  ConnectionScenario() : ScenarioTest(ProductWorld::Options{.openVPN = true}) {}

  // A first start signs in from the keychain and makes the settings
  // record, which then gets the connection values before the next start.
  void signInOnceThenSet(const ProductWorld::ConnectionSettings& settings) {
    ASSERT_TRUE(world.storeCredentials());
    start();
    ASSERT_TRUE(await("navigate Route = main", std::chrono::seconds(90))) << dump();
    ASSERT_EQ(world.quit(std::chrono::seconds(120)), 0) << ::testing::PrintToString(world.application().allLines());
    ASSERT_TRUE(world.storeConnectionSettings(settings));
  }

  // Starts the application; the events counted below are this start's.
  void start() {
    mark_ = world.lastEventMark();
    world.start();
  }
  // This start's events whose label and payload start with `prefix`.
  std::size_t count(const std::string& prefix) const {
    const auto events = world.eventsAfter(mark_);
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [&](const auto& event) { return event.second.starts_with(prefix); }));
  }
  bool await(const std::string& prefix, std::chrono::seconds limit) const {
    return eventually([&] { return count(prefix) > 0; }, limit);
  }
  // A world's checks start programs: asked every 100 ms, not every 50.
  template <typename Condition>
  static bool eventually(Condition done, std::chrono::seconds limit) {
    return testing::eventually(std::move(done), limit, std::chrono::milliseconds(100));
  }
  bool noOpenVPNLeft(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    return eventually([&] { return world.openVPNProcesses().empty(); }, limit);
  }

  // The event log whole, for a failure's message.
  long mark_ = 0;

  std::string dump() const {
    std::string text;
    for (const auto& line : world.events()) text += "\n  " + line;
    return text;
  }
};

}  // namespace vessora::testing
