#include "vpn/engine/vpn_session.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "vpn/engine/fake_vpn_service.h"

namespace vessora {
namespace {

using State = VPNConnectionState;

class VPNSessionTest : public ::testing::Test {
 protected:
  VPNSessionTest() {
    session->vpnEmitter().subscribe([this](const std::shared_ptr<VPNService>& service) {
      heard.push_back("vpn " + (service ? service->id() : std::string("none")));
      onMain = onMain && dispatch::isMainThread();
      return true;
    });
    session->vpnConnectionStateEmitter().subscribe([this](const VPNSession::ConnectionState& pair) {
      heard.push_back(pair.first.description() + " " + (pair.second ? pair.second->id() : std::string("none")));
      onMain = onMain && dispatch::isMainThread();
      return true;
    });
  }

  dispatch::ManualClockScope clock;
  std::shared_ptr<VPNSession> session = VPNSession::make(nullptr);
  std::vector<std::string> heard;
  bool onMain = true;
};

TEST_F(VPNSessionTest, PublishesTheNewServiceBeforeItsCurrentStateThenForwardsItsStatesAtOnce) {
  auto service = std::make_shared<testing::FakeVPNService>();
  service->report(State::connecting());
  session->setCurrentVPN(service);
  EXPECT_TRUE(heard.empty());  // never inside the call
  EXPECT_EQ(session->currentVPN(), service);
  EXPECT_EQ(session->connectionState(), State::initialize());
  clock.runUntilIdle();
  EXPECT_EQ(session->connectionState(), State::connecting());
  service->report(State::connected());
  // In the turn the service published it: no second trip through the queue.
  EXPECT_EQ(heard, (std::vector<std::string>{"vpn " + service->id(), "connecting " + service->id(),
                                             "connected " + service->id()}));
  EXPECT_EQ(session->connectionState(), State::connected());
  EXPECT_TRUE(onMain);
}

TEST_F(VPNSessionTest, EndingTheTunnelStopsOnlyAServiceThatIsNotDownAlready) {
  struct Case {
    State state;
    int disconnects;
  };
  const Case cases[] = {{State::connected(), 1}, {State::connecting(), 1}, {State::disconnected(), 0}};
  session->endTunnel();  // none chosen yet: nothing to stop
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.description());
    auto service = std::make_shared<testing::FakeVPNService>();
    session->setCurrentVPN(service);
    service->report(c.state);
    session->endTunnel();
    EXPECT_EQ(service->disconnects, c.disconnects);
  }
}

// An observer that makes the service move on while it hears a state (as
// one stopping a failed service would) does not make later observers hear
// the states out of order, nor the first one hear the next state inside
// its own reaction.
TEST_F(VPNSessionTest, AStateSetWhileAnotherIsHeardWaitsForItToReachEveryone) {
  auto service = std::make_shared<testing::FakeVPNService>();
  session->setCurrentVPN(service);
  clock.runUntilIdle();
  std::vector<std::string> first, last;
  bool inside = false;
  session->vpnConnectionStateEmitter().subscribe([&](const VPNSession::ConnectionState& pair) {
    EXPECT_FALSE(inside) << "heard inside its own reaction";
    inside = true;
    first.push_back(pair.first.description());
    if (pair.first.is(State::Case::error)) {
      service->report(State::disconnecting(true));
      service->report(State::disconnected());
    }
    inside = false;
    return true;
  });
  session->vpnConnectionStateEmitter().subscribe([&](const VPNSession::ConnectionState& pair) {
    last.push_back(session->previousConnectionState().description() + " > " + pair.first.description());
    return true;
  });
  service->report(State::error(VPNError::of(VPNError::Kind::authFailed)));
  const std::vector<std::string> order{"error(authFailed)", "disconnecting", "disconnected"};
  EXPECT_EQ(first, order);
  // Each is heard with the one it followed, also those set while an
  // earlier one was still being heard.
  EXPECT_EQ(last, (std::vector<std::string>{"disconnected > error(authFailed)", "error(authFailed) > disconnecting",
                                            "disconnecting > disconnected"}));
  EXPECT_EQ(session->connectionState(), State::disconnected());
  EXPECT_EQ(session->previousConnectionState(), State::disconnecting(true));
}

TEST_F(VPNSessionTest, AReplacedServiceIsStillForwardedUntilReleasedThenItsReactionGoes) {
  auto first = std::make_shared<testing::FakeVPNService>();
  auto second = std::make_shared<testing::FakeVPNService>();
  session->setCurrentVPN(first);
  session->setCurrentVPN(second);
  clock.runUntilIdle();
  heard.clear();

  first->report(State::disconnecting(true));
  clock.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"disconnecting " + first->id()}));

  // A pair naming another service than the one subscribed is not forwarded.
  second->stateEmitter().emit({State::error(VPNError::of(VPNError::Kind::undefined)), first});
  clock.runUntilIdle();
  EXPECT_EQ(heard.size(), 1u);

  second->report(State::connected());
  clock.runUntilIdle();
  EXPECT_EQ(heard.back(), "connected " + second->id());
}

TEST_F(VPNSessionTest, NothingIsPublishedOnceTheSessionIsGone) {
  auto service = std::make_shared<testing::FakeVPNService>();
  session->setCurrentVPN(service);
  session.reset();
  clock.runUntilIdle();  // the announcement of the new service finds nobody
  EXPECT_TRUE(heard.empty());
  service->report(State::connected());  // the reaction leaves quietly
  clock.runUntilIdle();
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace vessora
