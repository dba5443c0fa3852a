// The kill switch on a world laid out as a person's machine: the servers and
// the API known by name, the cable carrying the default route. The tunnel
// comes up over OpenVPN and IKEv2 although the switch lets no name be looked
// up before it, names resolve through it once it is up, and nothing leaves
// outside it: no datagram, no name look-up, no connection to another of the
// provider's servers.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>

#include <gtest/gtest.h>

#include "testing/e2e/connection_scenario.h"
#include "testing/integration/open_vpn_rig.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using NamedWorldScenario = ConnectionScenario;

// A socket that leaves by the cable whatever the routes say, as a program
// bound to the device sends.
int onTheCable(int type, const std::string& cable) {
  const int socket = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, cable.c_str(), static_cast<socklen_t>(cable.size()));
  return socket;
}

sockaddr_in endpoint(const char* address, int port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &target.sin_addr);
  return target;
}

// Whether a connection over the cable to `address` comes about.
bool connectsOutside(const std::string& cable, const char* address, int port) {
  const int stream = onTheCable(SOCK_STREAM, cable);
  const auto target = endpoint(address, port);
  bool connected = ::connect(stream, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  pollfd writable{stream, POLLOUT, 0};
  if (!connected && errno == EINPROGRESS && ::poll(&writable, 1, 1500) == 1) {
    int error = -1;
    socklen_t length = sizeof error;
    connected = ::getsockopt(stream, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(stream);
  return connected;
}

// A query for `name` straight to the resolver the world was configured
// with, over the cable, as a program with a resolver of its own sends it.
void askTheResolverOutside(const std::string& cable, const std::string& name) {
  std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  for (std::size_t start = 0; start <= name.size();) {
    const auto dot = std::min(name.find('.', start), name.size());
    query += static_cast<char>(dot - start);
    query += name.substr(start, dot - start);
    start = dot + 1;
  }
  query += std::string("\x00\x00\x01\x00\x01", 5);
  const int datagrams = onTheCable(SOCK_DGRAM, cable);
  const auto resolver = endpoint("192.0.2.53", 53);
  [[maybe_unused]] auto sent =
      ::sendto(datagrams, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&resolver), sizeof resolver);
  ::close(datagrams);
}

// The addresses the machine's resolver gives `name`.
std::vector<std::string> lookUp(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (auto* entry = found; entry; entry = entry->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
    addresses.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return addresses;
}

TEST_F(NamedWorldScenario, WithTheKillSwitchOnATunnelByNameComesUpAndNothingLeavesOutsideIt) {
  // Over TCP the kill switch is not offered.
  struct Protocol {
    const char* name;
    ProductWorld::ConnectionSettings settings;
    std::string connected;
    // Answers only through that tunnel.
    const char* inside;
  };
  const Protocol protocols[] = {
      {"OpenVPN over UDP",
       {.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true},
       std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") + ProductWorld::kNearServerName,
       "10.8.77.1"},
      {"IKEv2",
       {.preferredServer = 1, .killSwitch = true, .vpnType = std::nullopt},
       std::string("statistic.vpnConnect Protocol = ikev2; Server = ") + ProductWorld::kNearServerName,
       "10.231.79.1"},
  };
  // The first start signs in by the API's name, with no switch in the way.
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet(protocols[0].settings));
  const auto cable = world.openVPN()->clientInterface();
  // Without the filter the cable takes a connection to any server.
  ASSERT_TRUE(connectsOutside(cable, ProductWorld::kFarServer, 443)) << "the probe cannot see the filter";
  for (const auto& protocol : protocols) {
    SCOPED_TRACE(protocol.name);
    ASSERT_TRUE(world.storeConnectionSettings(protocol.settings));
    start();
    ASSERT_TRUE(await(protocol.connected, 90s)) << dump() << world.hiveLog();
    ASSERT_TRUE(eventually([&] { return world.answersPing(protocol.inside); }, 20s)) << "no traffic through the tunnel";
    ASSERT_TRUE(eventually([&] { return nothingLeaks(world); }, 30s)) << "packets leave outside the tunnel";
    // The rules of a tunnel being set up let the API through outside it;
    // those of the tunnel that is up, seconds later, let nothing by.
    ASSERT_TRUE(eventually([&] { return !connectsOutside(cable, ProductWorld::kAPIAddress, 443); }, 30s))
        << "the rules of the connected tunnel did not come";
    // The pinned resolvers answer through the tunnel.
    EXPECT_TRUE(eventually([&] { return lookUp(ProductWorld::kFarServerName) == std::vector<std::string>{ProductWorld::kFarServer}; },
                           30s))
        << "names do not resolve through the tunnel";

    ASSERT_TRUE(world.resetDepartures());
    for (int round = 0; round < 3; ++round) {
      sendProbes();
      askTheResolverOutside(cable, ProductWorld::kThirdServerName);
      [[maybe_unused]] const auto looked = lookUp(ProductWorld::kThirdServerName);
      EXPECT_FALSE(connectsOutside(cable, ProductWorld::kFarServer, 443)) << "another server was reached outside the tunnel";
      EXPECT_FALSE(connectsOutside(cable, ProductWorld::kAPIAddress, 443)) << "the API was reached outside the tunnel";
    }
    EXPECT_EQ(world.departures().elsewhere, 0) << "packets left outside the tunnel";
    EXPECT_TRUE(world.answersPing(protocol.inside)) << "the tunnel did not hold";
    ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  }
}

}  // namespace
}  // namespace vessora::testing
