#include "vpn/engine/session_tunnel_source.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

TEST(SessionTunnelSourceTest, TheKillSwitchHearsTheSessionsStatesWithTheServiceThatReportedThem) {
  dispatch::ManualClockScope clock;
  auto session = VPNSession::make(nullptr);
  SessionTunnelSource source(session);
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

TEST(SessionTunnelSourceTest, OnlyOpenVPNOverExactlyTCPHidesTheKillSwitch) {
  struct Case {
    VPNType type;
    std::optional<std::string> socket;
    bool overTCP;
  };
  for (const Case& c : {Case{VPNType::openVPN, "TCP", true}, Case{VPNType::openVPN, "UDP", false},
                        Case{VPNType::openVPN, "tcp", false}, Case{VPNType::openVPN, std::nullopt, false},
                        Case{VPNType::ikev2, "TCP", false}}) {
    auto service = std::make_shared<testing::FakeVPNService>(c.type);
    service->socketName = c.socket;
    EXPECT_EQ(tunnelService(service)->isOpenVPNOverTCP, c.overTCP) << c.socket.value_or("none");
  }
  EXPECT_FALSE(tunnelService(nullptr));
}

}  // namespace
}  // namespace vessora
