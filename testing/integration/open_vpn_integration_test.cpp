// The application's OpenVPN service against a real hive daemon and a real
// OpenVPN server, in network namespaces the test makes and removes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "foundation/support/scratch_files.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/command_runner.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"
#include "vpn/engine/open_vpn_service.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using testing::OpenVPNRig;

// Long enough for a slow CI machine; a working run takes a fraction.
constexpr auto kStepLimit = std::chrono::seconds(20);

class OpenVPNIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    rig_ = std::make_unique<OpenVPNRig>(folder_ / "rig");
    ASSERT_TRUE(rig_->ready()) << "the OpenVPN servers did not come up";
    ourFolder_ = uniqueCachesFileURL()->parent_path();
    startHive();
  }

  void startHive() {
    const nlohmann::json settings = {
        {"socketRoot", (folder_ / "run").string()},
        {"application", std::filesystem::canonical("/proc/self/exe").string()},
        {"openvpn", "/usr/sbin/openvpn"},
        {"rulesFolders", {ourFolder_.string()}},
        {"copyFolder", (folder_ / "hive").string()},
        {"tools", {{"sudo", rig_->clientSudo().string()}, {"killall", rig_->clientKillall().string()}}}};
    std::filesystem::create_directories(folder_ / "hive");
    std::ofstream(folder_ / "hive.json") << settings.dump();
    hive_ = std::make_unique<testing::SpawnedProgram>(VESSORA_HIVE_PROGRAM,
                                                      std::vector<std::string>{"--settings", (folder_ / "hive.json").string()});
    ASSERT_TRUE(hive_->awaitLine("io.vessora.main.hive ready"));
    client_ = VessoraHiveClient::make({.socketRoot = folder_ / "run", .shortVersion = "2.1.2", .bundleVersion = "426689335"});
    ASSERT_TRUE(waitFor([&] { return versionChecked(); }));
    service_ = OpenVPNService::make(client_, nullptr, {},
                                    OpenVPNConfigHelper(OpenVPNSettings{"/usr/sbin/openvpn", rig_->caCertificate()}));
    service_->stateEmitter().subscribe([this](const VPNServiceState& change) {
      states_.push_back(change.state.description());
      return true;
    });
  }

  bool versionChecked() {
    if (client_->state() == XPCClientState::connected) return true;
    if (client_->state() != XPCClientState::initializing) client_->checkVersion();
    return false;
  }

  static bool waitFor(const std::function<bool()>& done) {
    return dispatch::MainRunLoop::runUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit));
  }
  bool reaches(const std::string& state) {
    return waitFor([&] { return service_->state().description() == state; });
  }
  VPNConfiguration configuration(const std::string& socketType, const std::string& password) const {
    return {VPNConfiguration::OVPN{{OpenVPNRig::kUser, password, "Lab", OpenVPNRig::kServerAddress,
                                    OpenVPNRig::kServerAddress},
                                   1194,
                                   socketType}};
  }
  bool noOpenVPNLeft() {
    return waitFor([&] { return rig_->clientProcesses().empty(); });
  }
  std::string hiveOutput() const {
    std::string text;
    for (const auto& line : hive_->allLines()) text += line + "\n";
    return text;
  }

  testing::TempFolder folder_;
  testing::ScopedEnvironment caches_{"XDG_CACHE_HOME", (folder_ / "caches").string()};
  std::unique_ptr<OpenVPNRig> rig_;
  std::filesystem::path ourFolder_;
  std::unique_ptr<testing::SpawnedProgram> hive_;
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<OpenVPNService> service_;
  std::vector<std::string> states_;
};

TEST_F(OpenVPNIntegrationTest, ConnectsOverUDPAndTCPAndLeavesNothingBehindOnDisconnect) {
  for (const char* socketType : {"UDP", "TCP"}) {
    states_.clear();
    ASSERT_TRUE(service_->connect(configuration(socketType, OpenVPNRig::kPassword)));
    ASSERT_TRUE(reaches("connected")) << socketType << " ended in " << service_->state().description() << "\n"
                                      << hiveOutput();
    EXPECT_EQ(service_->interface(), "tun0");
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
  EXPECT_TRUE(service_->disconnect());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_TRUE(noOpenVPNLeft());
}

TEST_F(OpenVPNIntegrationTest, AKilledHiveIsReportedAsADropAndTheNextHiveStopsItsOrphan) {
  ASSERT_TRUE(service_->connect(configuration("UDP", OpenVPNRig::kPassword)));
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  hive_->signal(SIGKILL);
  ASSERT_TRUE(hive_->awaitEnd());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_EQ(std::vector<std::string>(states_.end() - 2, states_.end()),
            (std::vector<std::string>{"disconnecting", "disconnected"}));
  EXPECT_FALSE(rig_->clientProcesses().empty()) << "the killed hive's OpenVPN outlives it";

  startHive();
  EXPECT_TRUE(noOpenVPNLeft()) << "the new hive stops the orphan before anything connects\n" << hiveOutput();
  ASSERT_TRUE(service_->connect(configuration("UDP", OpenVPNRig::kPassword)));
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  EXPECT_EQ(service_->interface(), "tun0") << "the orphan still holds the tunnel device";
  EXPECT_TRUE(service_->disconnect());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_TRUE(noOpenVPNLeft());
}

TEST(OpenVPNRigTest, RemovesItsNamespacesWhenItGoes) {
  if (const auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  testing::TempFolder folder;
  std::string clientNamespace;
  {
    OpenVPNRig rig(folder.path());
    ASSERT_TRUE(rig.ready());
    ASSERT_TRUE(rig.namespacesExist());
    clientNamespace = rig.clientNamespace();
  }
  EXPECT_EQ(system::runCommand("/usr/sbin/ip", {"netns", "list"}).output.find(clientNamespace), std::string::npos);
}

}  // namespace
}  // namespace vessora
