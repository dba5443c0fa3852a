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

TEST_F(VPNSessionTest, PublishesTheNewServiceBeforeItsCurrentStateThenForwardsItsStatesLater) {
  auto service = std::make_shared<testing::FakeVPNService>();
  service->report(State::connecting());
  session->setCurrentVPN(service);
  EXPECT_TRUE(heard.empty());  // never inside the call
  EXPECT_EQ(session->currentVPN(), service);
  clock.runUntilIdle();
  service->report(State::connected());
  EXPECT_EQ(heard.size(), 2u);  // the forwarded state comes later
  clock.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"vpn " + service->id(), "connecting " + service->id(),
                                             "connected " + service->id()}));
  EXPECT_TRUE(onMain);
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
  service->report(State::connected());
  session.reset();
  clock.runUntilIdle();
  EXPECT_TRUE(heard.empty());
  service->report(State::disconnected());  // the reaction leaves quietly
  clock.runUntilIdle();
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace vessora
