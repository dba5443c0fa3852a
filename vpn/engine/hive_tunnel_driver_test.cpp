/*
 * Checks what a connection reads once the hive running its tunnel is interrupted. A fake hive
 * answers each IKEv2 request with success and emits an interrupted state on demand. For each table
 * row the test starts a connection through a real driver, feeds the row's statuses straight into
 * that driver, interrupts the hive, then reads the connection's status and last disconnect error.
 * The start has to come first, because the driver passes statuses to the connection of the running
 * start.
 */
#include "vpn/engine/hive_tunnel_driver.h"

#include <gtest/gtest.h>

#include "intercomm/intercomm_console_client_type.h"

namespace vessora {
namespace {

// A hive that takes every IKEv2 request and can go away.
class TakingHive final : public XPCIKEv2Client {
 public:
  void goAway() {
    // Stored before the emit, so a subscriber that calls `state()` reads the same value it was
    // sent.
    state_ = XPCClientState::interrupted;
    emitter_.emit(state_);
  }

  XPCClientState state() const override { return state_; }
  Emitter<XPCClientState>& stateEmitter() override { return emitter_; }
  std::shared_ptr<ipc::Connection> connection() const override { return nullptr; }
  FuturePtr<Void> checkVersion() override { return Future<Void>::withValue(Void{}); }
  FuturePtr<std::shared_ptr<XPCCommonClient>> install() override {
    return Future<std::shared_ptr<XPCCommonClient>>::withError(XPCCommonClientError::notConnected());
  }
  // The listener is dropped, so this fake reports no status itself; the test calls `ikev2Status`
  // on the driver instead.
  void setIKEv2Listener(std::weak_ptr<XPCIKEv2StatusListener>) override {}
  FuturePtr<Void> ikev2Prepare(const IKEv2TunnelRequest&) override { return Future<Void>::withValue(Void{}); }
  FuturePtr<Void> ikev2Start(const IKEv2TunnelRequest&) override { return Future<Void>::withValue(Void{}); }
  FuturePtr<Void> ikev2Stop() override { return Future<Void>::withValue(Void{}); }

 private:
  XPCClientState state_ = XPCClientState::connected;
  Emitter<XPCClientState> emitter_;
};

// A hive that goes away takes the tunnel it runs with it, also a start it
// took and had not reported on yet: the hive that comes back knows nothing
// of it. A tunnel the hive already reported down stays as it said.
TEST(HiveTunnelDriverTest, AHiveThatGoesAwayTakesItsTunnelDownWhateverItHadReported) {
  using Status = IKEv2Status;
  const struct {
    const char* name;
    std::vector<std::pair<Status, IKEv2DownReason>> reported;
    // In the last row `authenticationFailed` is reported first, and the interruption that follows
    // must not turn it into `dropped`.
    std::optional<IKEv2DownReason> downBecause;
  } rows[] = {
      {"nothing reported yet", {}, IKEv2DownReason::dropped},
      {"connecting", {{Status::connecting, IKEv2DownReason::none}}, IKEv2DownReason::dropped},
      {"connected", {{Status::connecting, IKEv2DownReason::none}, {Status::connected, IKEv2DownReason::none}},
       IKEv2DownReason::dropped},
      {"down already", {{Status::disconnected, IKEv2DownReason::authenticationFailed}},
       IKEv2DownReason::authenticationFailed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, as `goAway` leaves the hive interrupted for good.
    auto hive = std::make_shared<TakingHive>();
    // The password lookup ignores its argument, so whatever reference the profile holds leads to
    // "pw".
    auto driver = HiveTunnelDriver::make({hive, [](const Data&) { return std::string("pw"); }, ""});
    netext::VPNProfile profile;
    profile.isEnabled = true;
    profile.protocolConfiguration = netext::IKEv2Protocol{.username = "user", .serverAddress = "203.0.113.1"};
    profile.protocolConfiguration->passwordReference = Data{};
    auto connection = std::make_shared<netext::VPNConnection>([driver] { return driver; }, [profile] { return profile; });
    ASSERT_TRUE(connection->startVPNTunnel().isSuccess());
    for (const auto& [status, reason] : row.reported) {
      driver->ikev2Status(static_cast<std::int64_t>(status), static_cast<std::int64_t>(reason));
    }
    hive->goAway();
    EXPECT_EQ(connection->status(), netext::VPNStatus::disconnected);
    const auto error = connection->lastDisconnectError();
    ASSERT_TRUE(error.has_value()) << "no word of the tunnel's end";
    const auto* down = error->as<IKEv2DownError>();
    // `as` gives null for an error of another type; the assertion then ends the whole test, later
    // rows included, before the dereference below.
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->reason, row.downBecause);
  }
}

}  // namespace
}  // namespace vessora
