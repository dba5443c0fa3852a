// The main screen's connect and disconnect through the real hive daemon and
// a real OpenVPN server, in network namespaces the test makes and removes.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/main/test/main_test_support.h"
#include "foundation/support/scratch_files.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/bundle.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/tools/spawned_program.h"
#include "vpn/engine/open_vpn_service.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora {
namespace {

using testing::OpenVPNRig;

// Applies to each wait on its own and not to the test as a whole.
constexpr auto kStepLimit = std::chrono::seconds(30);

// Keeps the main run loop turning while it waits, because replies and state changes are delivered
// there. A plain sleep would hold back the very events that the condition waits for.
bool waitFor(const std::function<bool()>& done) {
  return dispatch::MainRunLoop::runUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit));
}

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

// Starts the servers, then the hive, then a client, and only then builds the screen, as each
// relies on the one before. The customer and the catalogue are supplied by hand, while the tunnel
// itself is real.
TEST(MainScreenIntegration, ConnectsAndDisconnectsThroughTheHiveAndAnOpenVPNServer) {
  if (const auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  testing::TempFolder folder;
  // Must be set before uniqueCachesFileURL is called below, so that the rules folder given to the
  // hive lies inside the temporary folder.
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder.path() / "caches").string()};
  OpenVPNRig rig(folder.path() / "rig");
  ASSERT_TRUE(rig.ready()) << "the OpenVPN servers did not come up";

  const nlohmann::json settings = {
      {"socketRoot", (folder.path() / "run").string()},
      {"application", std::filesystem::canonical("/proc/self/exe").string()},
      {"openvpn", "/usr/sbin/openvpn"},
      {"rulesFolders", {uniqueCachesFileURL()->parent_path().string()}},
      {"temporaryFolder", (folder.path() / "hive").string()},
      {"tools", {{"sudo", rig.clientSudo().string()}, {"killall", rig.clientKillall().string()}}}};
  std::filesystem::create_directories(folder.path() / "hive");
  // The stream is a temporary that closes at the end of the statement, so the settings are
  // completely written before the hive starts and reads them.
  std::ofstream(folder.path() / "hive.json") << settings.dump();
  testing::SpawnedProgram hive(VESSORA_HIVE_PROGRAM, {"--settings", (folder.path() / "hive.json").string()});
  // The client is made only after the hive has printed its ready line, so its first attempt does
  // not meet a daemon that is still starting.
  ASSERT_TRUE(hive.awaitLine("io.vessora.main.hive ready"));
  auto client = VessoraHiveClient::make(
      {.socketRoot = folder.path() / "run", .shortVersion = "2.1.2", .bundleVersion = "426689335"});
  ASSERT_TRUE(waitFor([&] {
    if (client->state() == XPCClientState::connected) return true;
    // A check is asked for again only when the client is neither connected nor still initializing,
    // so an attempt under way is left to finish.
    if (client->state() != XPCClientState::initializing) client->checkVersion();
    return false;
  }));

  testing::MainScreenRig screen(false);
  screen.keychainStorage->set(OpenVPNRig::kUser, "vessora.username");
  screen.keychainStorage->set(OpenVPNRig::kPassword, "vessora.password");
  screen.settings.settings()->setVpnType(1);
  screen.settings.setProto("UDP");
  const auto ca = rig.caCertificate();
  // Replaced before dependencies() is called, so that the coordinator made below works with the
  // real service. The factory ignores the requested type and makes an OpenVPN service each time.
  screen.vpnAssistant = VPNAssistant::make({screen.vpnSession, screen.keychainStorage, &screen.settings, client,
                                            [client, ca](VPNType) -> std::shared_ptr<VPNService> {
                                              return OpenVPNService::make(
                                                  client, nullptr, {},
                                                  OpenVPNConfigHelper(OpenVPNSettings{"/usr/sbin/openvpn", ca}));
                                            },
                                            std::nullopt, nullptr, screen.navigator});
  auto dependencies = screen.dependencies();
  MainCoordinator::Parts parts;
  parts.stackManager = screen.stack;
  parts.vpnSession = screen.vpnSession;
  parts.scheduler = &screen.scheduler;
  parts.dependencies = std::move(dependencies);
  screen.coordinator = MainCoordinator::make(std::move(parts));
  screen.coordinator->navigate(Route::main(Route::Main::some));

  auto lab = testing::server("Lab", "Norway", 59.9, 10.7, OpenVPNRig::kServerAddress);
  lab->ip = OpenVPNRig::kServerAddress;
  // The group matches both the record passed to finish and the premium customer, since a premium
  // plan lists only premium places.
  lab->groups = {Server::Group::premium};
  screen.interactor->where = testing::location("203.0.113.5");
  screen.customers->publish(testing::customer(Customer::Plan::premium("premium")));
  // finish needs a pipeline to complete, and the published customer starts one only as the run
  // loop turns.
  ASSERT_TRUE(waitFor([&] { return !screen.pipelines.empty(); }));
  screen.finish({ServerRecord{Server::Group::premium, "Lab", "Norway", lab}}, testing::location("203.0.113.5"));
  ASSERT_TRUE(waitFor([&] { return screen.presenter().vpnConnectionState().is(VPNConnectionState::Case::disconnected); }));
  auto panel = screen.panel<ConnectionPanelView>();
  ASSERT_TRUE(panel);

  // Changed after the load, so the address expected in the panel can only come from a lookup made
  // later, for the connection.
  screen.interactor->where = testing::location("198.51.100.7");
  screen.coordinator->navigate(Route::connect);
  ASSERT_TRUE(waitFor([&] { return panel->connectionStatus()->stringValue() == localized("connection.status.connected"); }))
      << panel->connectionStatus()->stringValue();
  EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "IP 198.51.100.7");
  EXPECT_EQ(screen.vpnSession->currentVPN()->interface(), "tun0");
  // The status text alone could be wrong, so the test also looks for the client's process.
  EXPECT_FALSE(rig.clientProcesses().empty());

  screen.coordinator->navigate(Route::disconnect);
  ASSERT_TRUE(
      waitFor([&] { return panel->connectionStatus()->stringValue() == localized("connection.status.disconnected"); }))
      << panel->connectionStatus()->stringValue();
  // The process may outlive the change of status for a moment, so its end is waited for and not
  // checked at once.
  EXPECT_TRUE(waitFor([&] { return rig.clientProcesses().empty(); })) << "the tunnel's OpenVPN is gone";
}

}  // namespace
}  // namespace vessora
