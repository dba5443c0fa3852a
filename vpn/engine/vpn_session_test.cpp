#include "vpn/engine/vpn_session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/support/scratch_files.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "testing/temp_folder.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/open_vpn_config_helper.h"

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
  // Making a session clears tunnel files of earlier runs: never the
  // machine's own caches folder.
  testing::TempFolder folder;
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder / "caches").string()};
  std::shared_ptr<VPNSession> session = VPNSession::make(nullptr);
  std::vector<std::string> heard;
  bool onMain = true;
};

// A run killed while it connected leaves the tunnel's files, the password
// among them; the next launch removes them before any tunnel is chosen.
TEST(VPNSessionLaunchTest, AKilledRunsTunnelFilesGoAtTheNextLaunch) {
  testing::TempFolder folder;
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder / "caches").string()};
  const auto scratch = uniqueCachesFileURL();
  ASSERT_TRUE(scratch.has_value());
  const auto credentials = scratch->parent_path() / "ovpn-left-by-a-killed-run";
  const auto someoneElses = scratch->parent_path() / "not-a-tunnel-file";
  std::ofstream(credentials) << "jo@example.net\nfixture-password\n";
  std::ofstream(someoneElses) << "x";
  ASSERT_TRUE(OpenVPNConfigHelper::isOurFile(credentials));

  const auto session = VPNSession::make(nullptr);
  EXPECT_FALSE(std::filesystem::exists(credentials));
  EXPECT_TRUE(std::filesystem::exists(someoneElses));
}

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
