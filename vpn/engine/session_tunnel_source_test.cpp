/*
 * Checks the adapter against a real VPNSession fed by a fake service, then the service conversion
 * alone with a table of types, sockets and ports. The first test subscribes before a service is
 * set, reports three states and runs the clock until idle before reading what was collected.
 */
#include "vpn/engine/session_tunnel_source.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

TEST(SessionTunnelSourceTest, TheKillSwitchHearsTheSessionsStatesWithTheServiceThatReportedThem) {
  // Declared first, so it is in place before the session is made and is destroyed after it.
  dispatch::ManualClockScope clock;
  auto session = VPNSession::make(nullptr);
  SessionTunnelSource source(session);
  // Both vectors grow in the same call, so one index gives a state and its service.
  std::vector<VPNConnectionState> states;
  std::vector<std::optional<TunnelService>> services;
  source.subscribe([&](const VPNConnectionState& state, const std::optional<TunnelService>& service) {
    states.push_back(state);
    services.push_back(service);
    return true;
  });
  EXPECT_FALSE(source.currentService());

  auto service = std::make_shared<testing::FakeVPNService>(VPNType::openVPN);
  service->socketName = "TCP";
  service->interfaceName = "tun0";
  service->remote = "198.51.100.7";
  session->setCurrentVPN(service);
  clock.runUntilIdle();
  service->report(VPNConnectionState::connected());
  service->report(VPNConnectionState::error(VPNError::of(VPNError::Kind::authFailed)));
  service->report(VPNConnectionState::reconnect(VPNConnectionState::connecting()));
  clock.runUntilIdle();

  // An ASSERT, because the lines below index up to states[3] and must not run on a shorter vector.
  ASSERT_EQ(states.size(), 4u);  // the current state on joining, then each report
  EXPECT_EQ(states[1], VPNConnectionState::connected());
  EXPECT_EQ(states[2], VPNConnectionState::error(VPNError::of(VPNError::Kind::authFailed)));
  EXPECT_TRUE(states[3].is(VPNConnectionState::Case::reconnect));
  ASSERT_TRUE(services[1]);
  EXPECT_EQ(services[1]->interface, "tun0");
  EXPECT_EQ(services[1]->remoteAddress, "198.51.100.7");
  EXPECT_TRUE(services[1]->isOpenVPNOverTCP);
  ASSERT_TRUE(source.currentService());
  EXPECT_EQ(source.currentService()->interface, "tun0");
}

TEST(SessionTunnelSourceTest, OnlyOpenVPNOverExactlyTCPHidesTheKillSwitchAndEachTypeNamesTheWaysToItsServer) {
  using Ports = std::vector<TunnelService::ServerPort>;
  struct Case {
    VPNType type;
    std::optional<std::string> socket;
    std::optional<std::uint16_t> port;
    bool overTCP;
    Ports ports;
  };
  // The lower-case "tcp" row expects the flag false but the port {"tcp", 443}. OpenVPN without a
  // socket or a port expects an empty list, and the IKEv2 row expects its two fixed UDP ports
  // although its socket says "TCP".
  for (const Case& c : {Case{VPNType::openVPN, "TCP", 443, true, {{"tcp", 443}}},
                        Case{VPNType::openVPN, "UDP", 1194, false, {{"udp", 1194}}},
                        Case{VPNType::openVPN, "tcp", 443, false, {{"tcp", 443}}},
                        Case{VPNType::openVPN, std::nullopt, 1194, false, {}},
                        Case{VPNType::openVPN, "UDP", std::nullopt, false, {}},
                        Case{VPNType::ikev2, "TCP", std::nullopt, false, {{"udp", 500}, {"udp", 4500}}}}) {
    auto service = std::make_shared<testing::FakeVPNService>(c.type);
    service->socketName = c.socket;
    service->portNumber = c.port;
    const auto tunnel = tunnelService(service);
    EXPECT_EQ(tunnel->isOpenVPNOverTCP, c.overTCP) << c.socket.value_or("none");
    EXPECT_EQ(tunnel->serverPorts, c.ports) << c.socket.value_or("none");
  }
  // No service gives no value at all, unlike a service with an unknown socket or port, which still
  // gives a TunnelService with empty serverPorts.
  EXPECT_FALSE(tunnelService(nullptr));
}

}  // namespace
}  // namespace vessora
