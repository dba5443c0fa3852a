// The application's OpenVPN service against the hive installed by the
// bundle's installer and run by its supervisor, and a real OpenVPN server,
// in network namespaces the test makes and removes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "foundation/support/scratch_files.h"
#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/command_runner.h"
#include "platform/system/helper_versions.h"
#include "testing/integration/checked_hive_client.h"
#include "testing/integration/installed_helpers.h"
#include "testing/integration/network_namespace.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"
#include "vpn/engine/open_vpn_service.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using testing::InstalledHelpers;
using testing::OpenVPNRig;

// Long enough for a slow CI machine; a working run takes a fraction.
constexpr auto kStepLimit = std::chrono::seconds(20);

// Each test gets its own rig, installed hive and application side. SetUp builds them in that order
// because the hive's settings name the rig's sudo script, and the service needs the rig's CA
// certificate.
class OpenVPNIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    rig_ = std::make_unique<OpenVPNRig>(folder_ / "rig");
    ASSERT_TRUE(rig_->ready()) << "the OpenVPN servers did not come up";
    ourFolder_ = uniqueCachesFileURL()->parent_path();
    std::filesystem::create_directories(folder_ / "hive");
    const nlohmann::json settings = {{"openvpn", "/usr/sbin/openvpn"},
                                     {"rulesFolders", {ourFolder_.string()}},
                                     {"copyFolder", (folder_ / "hive").string()},
                                     {"tools", {{"sudo", rig_->clientSudo().string()}}}};
    helpers_ = std::make_unique<InstalledHelpers>(InstalledHelpers::Options{.folder = folder_ / "installed",
                                                                            .hiveProgram = VESSORA_HIVE_PROGRAM,
                                                                            .uninstallerProgram = VESSORA_UNINSTALLER_PROGRAM,
                                                                            .installerProgram = VESSORA_INSTALLER_PROGRAM,
                                                                            .policyFile = VESSORA_POLICY_FILE,
                                                                            .helperSettings = settings.dump()});
    const auto installed = helpers_->install();
    ASSERT_EQ(installed, "");
    // Comes last because it needs the hive running. A fatal failure inside it still keeps the test
    // body from running, as googletest checks for one after SetUp.
    connectApplication();
  }

  // Runs after a skipped or failed SetUp too, so helpers_ may be null. The service goes before the
  // client it was made with, and both before the hive they talk to is uninstalled.
  void TearDown() override {
    service_.reset();
    client_.reset();
    if (!helpers_) return;
    EXPECT_EQ(helpers_->remove(), "");
    EXPECT_TRUE(helpers_->systemRootAsBefore());
  }

  // The application's hive client and OpenVPN service, reaching the
  // installed hive where the bundle's settings say it listens.
  void connectApplication() {
    client_ = testing::checkedHiveClient(helpers_->socketRoot(), VESSORA_HIVE_PROGRAM, kStepLimit);
    ASSERT_TRUE(client_) << hiveOutput();
    service_ = OpenVPNService::make(client_, nullptr, {},
                                    OpenVPNConfigHelper(OpenVPNSettings{"/usr/sbin/openvpn", rig_->caCertificate()}));
    // Every reported change is kept in order, so a test can compare the whole path, including
    // states too brief for reaches() to see.
    service_->stateEmitter().subscribe([this](const VPNServiceState& change) {
      states_.push_back(change.state.description());
      return true;
    });
  }

  // Turns the main run loop while waiting, instead of sleeping, so that work queued on this thread
  // goes on. It gives up after kStepLimit.
  static bool waitFor(const std::function<bool()>& done) {
    return dispatch::MainRunLoop::runUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit));
  }
  // Looks at the present state only. A state that was entered and left between two looks is
  // missed, so wait for one that lasts.
  bool reaches(const std::string& state) {
    return waitFor([&] { return service_->state().description() == state; });
  }
  VPNConfiguration configuration(const std::string& socketType, const std::string& password) const {
    return {VPNConfiguration::OVPN{{OpenVPNRig::kUser, password, "Lab", OpenVPNRig::kServerAddress,
                                    OpenVPNRig::kServerAddress},
                                   1194,
                                   socketType}};
  }
  // Polls, because a process may take a moment to go after the service already reports
  // "disconnected". It counts every process in the client's namespace, not just OpenVPN's.
  bool noOpenVPNLeft() {
    return waitFor([&] { return rig_->clientProcesses().empty(); });
  }
  // What the hive said, as its supervisor logged it.
  std::string hiveOutput() const {
    return helpers_ ? fileContents(helpers_->logPath(InstalledHelpers::kHive)).value_or("") : std::string();
  }

  // Declared first, so destroyed last: the members below keep files in it. caches_ must follow it,
  // since its path is built from folder_, and being a member it sets the variable before SetUp
  // runs.
  testing::TempFolder folder_;
  testing::ScopedEnvironment caches_{"XDG_CACHE_HOME", (folder_ / "caches").string()};
  std::unique_ptr<OpenVPNRig> rig_;
  std::filesystem::path ourFolder_;
  std::unique_ptr<InstalledHelpers> helpers_;
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<OpenVPNService> service_;
  std::vector<std::string> states_;
};

TEST_F(OpenVPNIntegrationTest, ConnectsOverUDPAndTCPAndLeavesNothingBehindOnDisconnect) {
  for (const char* socketType : {"UDP", "TCP"}) {
    // The second round would otherwise be compared with the first round's five states as well as
    // its own.
    states_.clear();
    ASSERT_TRUE(service_->connect(configuration(socketType, OpenVPNRig::kPassword)));
    ASSERT_TRUE(reaches("connected")) << socketType << " ended in " << service_->state().description() << "\n"
                                      << hiveOutput();
    EXPECT_EQ(service_->interface(), "tun0");
    // Copied while connected, so that the paths can still be asked for once the connection, and
    // the files with it, are gone.
    const auto files = *service_->files();
    EXPECT_TRUE(service_->disconnect());
    ASSERT_TRUE(reaches("disconnected")) << socketType;
    EXPECT_EQ(states_, (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));
    EXPECT_TRUE(noOpenVPNLeft()) << socketType;
    EXPECT_FALSE(std::filesystem::exists(files.credentialsPath()));
    EXPECT_FALSE(std::filesystem::exists(files.configPath()));
  }
}

TEST_F(OpenVPNIntegrationTest, AWrongPasswordEndsInTheAuthenticationError) {
  ASSERT_TRUE(service_->connect(configuration("UDP", "wrong-password")));
  ASSERT_TRUE(reaches("error(authFailed)")) << service_->state().description() << "\n" << hiveOutput();
  EXPECT_FALSE(service_->files());
  // The error state stays until it is left by a disconnect, which must succeed even though no
  // connection was made.
  EXPECT_TRUE(service_->disconnect());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_TRUE(noOpenVPNLeft());
}

TEST_F(OpenVPNIntegrationTest, AKilledHiveIsReportedAsADropAndItsNextRunStopsOnlyItsOrphan) {
  // Someone else's OpenVPN in a namespace of its own.
  testing::NetworkNamespace elsewhere("f");
  // With the null device it needs no tunnel, and it runs outside the client's namespace, so
  // clientProcesses() never counts it. It is there to show that the hive stops its own orphan
  // rather than every OpenVPN on the machine.
  testing::SpawnedProgram foreign("/usr/sbin/ip", elsewhere.exec({"/usr/sbin/openvpn", "--dev", "null", "--proto",
                                                                  "udp", "--lport", "1199", "--verb", "3"}));
  ASSERT_TRUE(foreign.awaitLine("UDPv4 link local"));

  ASSERT_TRUE(service_->connect(configuration("UDP", OpenVPNRig::kPassword)));
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  // Held dead until its supervisor is let go.
  ASSERT_TRUE(helpers_->killHive());
  // Nobody called disconnect here: the service has to notice by itself that the hive is gone. Only
  // the last two states are compared, and the connect above ensures there are that many.
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_EQ(std::vector<std::string>(states_.end() - 2, states_.end()),
            (std::vector<std::string>{"disconnecting", "disconnected"}));
  // Without a living orphan at this point, the later check that none is left would pass without
  // proving anything.
  EXPECT_FALSE(rig_->clientProcesses().empty()) << "the killed hive's OpenVPN outlives it";

  ASSERT_TRUE(helpers_->reviveHive()) << hiveOutput();
  // Checked before the application connects again, so only the revived hive can have ended the
  // orphan.
  EXPECT_TRUE(noOpenVPNLeft()) << "the supervisor's next hive stops the orphan before anything connects\n"
                               << hiveOutput();
  connectApplication();
  ASSERT_TRUE(service_->connect(configuration("UDP", OpenVPNRig::kPassword)));
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  // OpenVPN takes the first free tunnel device, so an orphan still holding tun0 would push this
  // connection to tun1.
  EXPECT_EQ(service_->interface(), "tun0") << "the orphan still holds the tunnel device";
  EXPECT_TRUE(service_->disconnect());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_TRUE(noOpenVPNLeft());
  // Signal 0 delivers nothing and only tells whether the process is still there.
  EXPECT_TRUE(foreign.signal(0)) << "an OpenVPN the hive did not start runs on";
}

TEST(OpenVPNRigTest, RemovesItsNamespacesWhenItGoes) {
  if (const auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  testing::TempFolder folder;
  std::string clientNamespace;
  {
    // The inner scope ends the rig before the check below. The name is copied out first, because
    // clientNamespace() returns a reference into the rig.
    OpenVPNRig rig(folder.path());
    ASSERT_TRUE(rig.ready());
    ASSERT_TRUE(rig.namespacesExist());
    clientNamespace = rig.clientNamespace();
  }
  EXPECT_EQ(system::runCommand("/usr/sbin/ip", {"netns", "list"}).output.find(clientNamespace), std::string::npos);
}

}  // namespace
}  // namespace vessora
