// The application's IKEv2 service through the system VPN manager and its
// hive driver, against the hive installed by the bundle's installer and an
// IKEv2 server, in network namespaces the test makes and removes. The
// hive's IKE daemon dials from the client namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/support/keychain_storage.h"
#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/keychain/backend.h"
#include "platform/keychain/memory_backend.h"
#include "platform/netext/vpn_manager.h"
#include "platform/system/command_runner.h"
#include "platform/system/helper_versions.h"
#include "testing/integration/ikev2_responder.h"
#include "testing/integration/checked_hive_client.h"
#include "testing/integration/installed_helpers.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/temp_folder.h"
#include "vpn/engine/hive_tunnel_driver.h"
#include "vpn/engine/ikev2_service.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora {
namespace {

using testing::IKEv2Responder;
using testing::InstalledHelpers;
using testing::OpenVPNRig;

constexpr auto kIKEv2StepLimit = std::chrono::seconds(30);
// A server that stops answering is noticed by its missed liveness checks.
constexpr auto kDropLimit = std::chrono::seconds(60);
// The server's certificate carries this name and connect() asks for it; the two have to agree for
// a tunnel to come up.
constexpr const char* kIdentifier = "vpn.test.vessora.net";
constexpr const char* kIp = "/usr/sbin/ip";

class IKEv2IntegrationTest : public ::testing::Test {
 protected:
  // The order matters: the hive's settings name the rig's client daemon, so the rig comes before
  // the install, and the application links to the installed hive, so it comes last.
  void SetUp() override {
    for (const auto& reason : {OpenVPNRig::unavailableReason(), IKEv2Responder::unavailableReason()}) {
      if (!reason.empty()) GTEST_SKIP() << reason;
    }
    // The backend is set for the whole process, so the passwords the tests connect with go to
    // memory. It is in place before any service can store one.
    keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
    OpenVPNRig::Options options;
    options.ikev2Identifier = kIdentifier;
    rig_ = std::make_unique<OpenVPNRig>(folder_ / "rig", options);
    ASSERT_TRUE(rig_->ready()) << "the servers did not come up\n" << (rig_->ikev2() ? rig_->ikev2()->log() : "");
    std::filesystem::create_directories(folder_ / "hive");
    const nlohmann::json settings = {{"ikeDaemon", rig_->clientIKEDaemon().string()},
                                     {"copyFolder", (folder_ / "hive").string()}};
    helpers_ = std::make_unique<InstalledHelpers>(InstalledHelpers::Options{.folder = folder_ / "installed",
                                                                            .hiveProgram = VESSORA_HIVE_PROGRAM,
                                                                            .uninstallerProgram = VESSORA_UNINSTALLER_PROGRAM,
                                                                            .installerProgram = VESSORA_INSTALLER_PROGRAM,
                                                                            .policyFile = VESSORA_POLICY_FILE,
                                                                            .helperSettings = settings.dump()});
    ASSERT_EQ(helpers_->install(), "");
    connectApplication();
  }

  // Lets the application's objects go in the reverse of the order connectApplication() made them,
  // while the hive they talk to is still installed. helpers_ is null when SetUp was skipped or
  // ended before making it.
  void TearDown() override {
    service_.reset();
    manager_.reset();
    client_.reset();
    keychain::setBackend(nullptr);
    if (!helpers_) return;
    EXPECT_EQ(helpers_->remove(), "");
    EXPECT_TRUE(helpers_->systemRootAsBefore());
  }

  // Makes a new client, manager and service, in the order they depend on each other, and drops
  // those held so far. Tests call it again after the hive was killed, as an application started
  // anew would be.
  void connectApplication() {
    client_ = testing::checkedHiveClient(helpers_->socketRoot(), VESSORA_HIVE_PROGRAM, kIKEv2StepLimit);
    ASSERT_TRUE(client_) << hiveOutput();
    manager_ = netext::VPNManager::make();
    manager_->setDriver(HiveTunnelDriver::make({client_, keychainPasswordForReference, rig_->caCertificate()}));
    service_ = IKEv2Service::make(manager_, std::make_shared<KeychainStorage>(), client_, nullptr);
    states_->clear();
    // A late step of a service a test left must not reach the next test.
    service_->stateEmitter().subscribe([states = states_](const VPNServiceState& change) {
      states->push_back(change.state.description());
      return true;
    });
  }

  // Runs the main run loop while it waits, so that answers and state changes queued there are
  // delivered; a plain sleep on this thread would hold them up. False means the limit passed
  // first.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = kIKEv2StepLimit) {
    return dispatch::MainRunLoop::runUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  // Looks at the state of the moment, so a state that came and went between two looks is missed.
  // The order of states is therefore checked on states_.
  bool reaches(const std::string& state, std::chrono::seconds limit = kIKEv2StepLimit) {
    return waitFor([&] { return service_->state().description() == state; }, limit);
  }
  void connect(const std::string& password) {
    service_->connect({VPNConfiguration::IKEv2{
        {OpenVPNRig::kUser, password, "Lab", OpenVPNRig::kServerAddress, OpenVPNRig::kServerAddress}, "", kIdentifier}});
  }
  std::string inClient(const std::vector<std::string>& command) const {
    std::vector<std::string> line = {"netns", "exec", rig_->clientNamespace()};
    line.insert(line.end(), command.begin(), command.end());
    return system::runCommand(kIp, line).output;
  }
  // fping sends three pings, each with up to 2000 ms for its answer, and its exit status decides.
  bool insideAnswers() const {
    return !system::runCommand(kIp, {"netns", "exec", rig_->clientNamespace(), "/usr/bin/fping", "-q", "-c", "3",
                                     "-t", "2000", IKEv2Responder::kInsideAddress})
                .failed();
  }
  // No IKE daemon, tunnel device or tunnel route is left in the client's
  // network.
  bool nothingLeft() {
    // Asked again until all three hold in the same look, because a daemon ends and its device goes
    // some time after the request. Table "all" takes in routes kept outside the main table, and
    // "ipsec" without a number matches a device of any index.
    return waitFor([&] {
      return rig_->clientProcesses().empty() && inClient({kIp, "link", "show"}).find("ipsec") == std::string::npos &&
             inClient({kIp, "route", "show", "table", "all"}).find("ipsec") == std::string::npos;
    });
  }
  // Counts without overlap, as each search goes on behind the last match: "aa" is in "aaaa" twice.
  // The part must not be empty, or the search would stay where it is and never end.
  static int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }
  // The whole log is read afresh, so what is counted in it adds up over a test. Empty when there
  // are no helpers yet or the file cannot be read.
  std::string hiveOutput() const {
    return helpers_ ? fileContents(helpers_->logPath(InstalledHelpers::kHive)).value_or("") : std::string();
  }

  testing::TempFolder folder_;
  std::unique_ptr<OpenVPNRig> rig_;
  std::unique_ptr<InstalledHelpers> helpers_;
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<netext::VPNManager> manager_;
  std::shared_ptr<IKEv2Service> service_;
  // Shared with the subscription, which may outlive the fixture; its copy of the pointer keeps the
  // list alive for a late change.
  std::shared_ptr<std::vector<std::string>> states_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(IKEv2IntegrationTest, ConnectsCarriesTrafficAndLeavesNothingBehindOnDisconnect) {
  EXPECT_FALSE(insideAnswers()) << "the inside address is reached only through the tunnel";
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << service_->state().description() << "\n" << hiveOutput();
  EXPECT_EQ(service_->interface(), "ipsec0");
  EXPECT_NE(inClient({kIp, "addr", "show", "ipsec0"}).find("10.231.80."), std::string::npos)
      << "the server's pool gives the tunnel its address";
  EXPECT_TRUE(insideAnswers());
  EXPECT_TRUE(service_->disconnect());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_EQ(*states_, (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_TRUE(nothingLeft()) << hiveOutput();
  EXPECT_EQ(hiveOutput().find(OpenVPNRig::kPassword), std::string::npos) << "the password reached the hive's log";
  // The daemon readied while the start waited is the one that started.
  EXPECT_EQ(occurrences(hiveOutput(), "the IKE daemon answers"), 1) << hiveOutput();

  // The next tunnel comes up the same way. The password is stored now, so
  // the connect readies the daemon before the profile is saved: still one
  // daemon for the connect.
  states_->clear();
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  EXPECT_TRUE(insideAnswers());
  // The log still holds the first connect's line, so 2 stands for one daemon per connect; a second
  // daemon readied for this connect would make it 3.
  EXPECT_EQ(occurrences(hiveOutput(), "the IKE daemon answers"), 2) << hiveOutput();
  EXPECT_TRUE(service_->disconnect());
  EXPECT_TRUE(nothingLeft());
}

TEST_F(IKEv2IntegrationTest, ATunnelReadiedButNeverStartedLeavesNothing) {
  // What a connect given up during its wait leaves: a readied daemon.
  auto readied = std::make_shared<std::atomic<int>>(0);
  // 0 means no answer yet, 1 success and 2 failure, so the wait below ends on either and the check
  // after it tells them apart. The observer holds its own share of the number in case it is called
  // after the test has ended.
  client_->ikev2Prepare({OpenVPNRig::kServerAddress, kIdentifier, OpenVPNRig::kUser, OpenVPNRig::kPassword,
                         rig_->caCertificate()})
      ->observe([readied](const Result<Void>& done) { *readied = done.isSuccess() ? 1 : 2; });
  ASSERT_TRUE(waitFor([&] { return *readied != 0; }));
  ASSERT_EQ(*readied, 1) << hiveOutput();
  // The answer comes at once; the daemon starts beside it.
  EXPECT_TRUE(waitFor([&] { return !rig_->clientProcesses().empty(); })) << "no daemon was readied";
  // This comes after the daemon was seen: before that, the network is clean anyway and the check
  // would pass at once. No start follows, so the hive has to end the daemon by itself.
  EXPECT_TRUE(nothingLeft()) << hiveOutput();
  EXPECT_NE(hiveOutput().find("was not started"), std::string::npos) << hiveOutput();
}

TEST_F(IKEv2IntegrationTest, AWrongPasswordEndsInTheAuthenticationError) {
  connect("wrong-password");
  // Waits on the list and not on the state, since a service that has not begun may read the same
  // as one that has ended. More than one entry means that something followed "prepare".
  ASSERT_TRUE(waitFor([&] { return states_->size() > 1 && states_->back() == "disconnected"; })) << hiveOutput();
  EXPECT_EQ(*states_, (std::vector<std::string>{"prepare", "connecting", "error(authFailed)", "disconnected"}))
      << hiveOutput();
  EXPECT_TRUE(nothingLeft());
}

TEST_F(IKEv2IntegrationTest, AServerThatDiesDropsTheTunnel) {
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  // The server is killed without a word to the client, which learns of it only by missed answers;
  // hence the longer limit on the next wait.
  ASSERT_TRUE(rig_->ikev2()->kill());
  ASSERT_TRUE(reaches("disconnected", kDropLimit)) << hiveOutput();
  EXPECT_EQ(*states_, (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_TRUE(nothingLeft());
}

TEST_F(IKEv2IntegrationTest, AHiveKilledWhileConnectedLeavesNothingOnceItRunsAgain) {
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  ASSERT_TRUE(helpers_->killHive());
  ASSERT_TRUE(reaches("disconnected"));
  EXPECT_EQ(std::vector<std::string>(states_->end() - 2, states_->end()),
            (std::vector<std::string>{"disconnecting", "disconnected"}));
  // Without this, the clean network further down could not be put down to the next hive.
  EXPECT_FALSE(rig_->clientProcesses().empty()) << "the killed hive's IKE daemon outlives it";

  ASSERT_TRUE(helpers_->reviveHive()) << hiveOutput();
  EXPECT_TRUE(nothingLeft()) << "the next hive stops the daemon left behind\n" << hiveOutput();
  connectApplication();
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  EXPECT_EQ(service_->interface(), "ipsec0");
  EXPECT_TRUE(service_->disconnect());
  EXPECT_TRUE(nothingLeft());
}

TEST_F(IKEv2IntegrationTest, AServerThatRefusesTheIdentityAskedForIsNotAWrongPassword) {
  // The same as connect() but for the last value: the login is right, and only the identity asked
  // for differs from the one the server's certificate carries.
  service_->connect({VPNConfiguration::IKEv2{{OpenVPNRig::kUser, OpenVPNRig::kPassword, "Lab",
                                              OpenVPNRig::kServerAddress, OpenVPNRig::kServerAddress},
                                             "",
                                             "elsewhere.test.vessora.net"}});
  ASSERT_TRUE(waitFor([&] { return states_->size() > 1 && states_->back() == "disconnected"; })) << hiveOutput();
  EXPECT_EQ(*states_, (std::vector<std::string>{"prepare", "connecting", "error(extended)", "disconnected"}))
      << hiveOutput();
  EXPECT_TRUE(nothingLeft());
}

// A driver that has the person press the button right after the start was
// handed to the hive, before the hive reports anything of it.
class PressDuringTheStart final : public netext::TunnelDriver {
 public:
  PressDuringTheStart(std::shared_ptr<netext::TunnelDriver> driver, std::function<void()> press)
      : driver_(std::move(driver)), press_(std::move(press)) {}
  void prepare(const netext::VPNProfile& profile, const std::optional<std::string>& password) override {
    driver_->prepare(profile, password);
  }
  // The wrapped driver takes the start first. The press is then queued on the main queue and not
  // called here, so the disconnect does not run inside the very start it interrupts.
  Result<Void> start(const netext::VPNProfile& profile, netext::VPNConnection& connection) override {
    auto started = driver_->start(profile, connection);
    // std::exchange leaves press_ empty, so a second start through the same driver goes on
    // undisturbed.
    if (press_) dispatch::Queue::main().async(std::exchange(press_, nullptr));
    return started;
  }
  void stop(netext::VPNConnection& connection) override { driver_->stop(connection); }

 private:
  std::shared_ptr<netext::TunnelDriver> driver_;
  std::function<void()> press_;
};

TEST_F(IKEv2IntegrationTest, APressDuringTheStartsWaitLeavesNoDaemonAndNoDevice) {
  manager_->setDriver(std::make_shared<PressDuringTheStart>(
      HiveTunnelDriver::make({client_, keychainPasswordForReference, rig_->caCertificate()}),
      [service = service_] { service->disconnect(); }));
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(waitFor([&] { return states_->size() > 1; }));
  // "connecting" must not appear: the press came before the hive reported anything, and nothing
  // reported later may show.
  EXPECT_EQ(*states_, (std::vector<std::string>{"prepare", "disconnected"}));
  EXPECT_TRUE(nothingLeft()) << "the start went on under \"Not connected\"\n" << hiveOutput();

  // The next start finds the machine as before the first.
  states_->clear();
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();
  EXPECT_EQ(service_->interface(), "ipsec0");
  EXPECT_TRUE(insideAnswers());
  EXPECT_TRUE(service_->disconnect());
  EXPECT_TRUE(nothingLeft());
}

TEST_F(IKEv2IntegrationTest, ASecondApplicationsStartIsRefusedAndLeavesTheFirstTunnelUp) {
  connect(OpenVPNRig::kPassword);
  ASSERT_TRUE(reaches("connected")) << hiveOutput();

  // Another person's application on the same machine, with its own link.
  auto otherClient = testing::checkedHiveClient(helpers_->socketRoot(), VESSORA_HIVE_PROGRAM, kIKEv2StepLimit);
  ASSERT_TRUE(otherClient);
  auto otherManager = netext::VPNManager::make();
  otherManager->setDriver(HiveTunnelDriver::make({otherClient, keychainPasswordForReference, rig_->caCertificate()}));
  auto other = IKEv2Service::make(otherManager, std::make_shared<KeychainStorage>(), otherClient, nullptr);
  auto otherStates = std::make_shared<std::vector<std::string>>();
  other->stateEmitter().subscribe([otherStates](const VPNServiceState& change) {
    otherStates->push_back(change.state.description());
    return true;
  });
  other->connect({VPNConfiguration::IKEv2{
      {OpenVPNRig::kUser, OpenVPNRig::kPassword, "Lab", OpenVPNRig::kServerAddress, OpenVPNRig::kServerAddress},
      "",
      kIdentifier}});
  ASSERT_TRUE(waitFor([&] { return otherStates->size() > 1 && otherStates->back() == "disconnected"; }))
      << hiveOutput();
  // The refusal comes before "connecting", unlike a server's, which comes after it.
  EXPECT_EQ(*otherStates, (std::vector<std::string>{"prepare", "error(extended)", "disconnected"}));
  // "extended" covers more than one failure, so the log has to show that this was the refusal
  // meant.
  EXPECT_NE(hiveOutput().find("another application's IKE daemon runs"), std::string::npos) << hiveOutput();

  EXPECT_EQ(service_->state().description(), "connected");
  EXPECT_TRUE(insideAnswers()) << "the first tunnel went down\n" << hiveOutput();
  EXPECT_EQ(rig_->clientProcesses().size(), 1u);
  EXPECT_TRUE(service_->disconnect());
  EXPECT_TRUE(nothingLeft());
}

// The hive killed around the moment it starts the IKE daemon: whatever it
// left, the next hive finds it, so the next start runs exactly one daemon
// and a quit leaves none.
TEST_F(IKEv2IntegrationTest, AHiveKilledAsItStartsTheDaemonLeavesOneDaemonAfterTheNextStart) {
  // Linux lists children under the thread that forked them, so every thread of the process is
  // looked at. For a process already gone the error code leaves the loop without entries, and the
  // answer is false.
  const auto hasChild = [](pid_t pid) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      if (!fileContents(task.path() / "children").value_or("").empty()) return true;
    }
    return false;
  };
  // Three kills: the supervisor gives up on a hive started more often.
  for (const auto delay : {0, 1, 4}) {
    SCOPED_TRACE("killed " + std::to_string(delay) + " ms after the hive's first child");
    const auto hive = helpers_->hive();
    ASSERT_TRUE(hive);
    client_->ikev2Prepare({OpenVPNRig::kServerAddress, kIdentifier, OpenVPNRig::kUser, OpenVPNRig::kPassword,
                           rig_->caCertificate()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks every 200 microseconds, finer than the 1 ms between the first two delays, so the kill
    // falls close to the meant moment. With no child seen in 10 seconds the round goes on all the
    // same.
    while (!hasChild(*hive) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ASSERT_TRUE(helpers_->killHive());
    ASSERT_TRUE(helpers_->reviveHive()) << hiveOutput();
    // Checked before the next connect, so a daemon found here can only be the killed hive's.
    EXPECT_TRUE(nothingLeft()) << "the next hive left a daemon running\n" << hiveOutput();

    connectApplication();
    connect(OpenVPNRig::kPassword);
    ASSERT_TRUE(reaches("connected")) << hiveOutput();
    // Exactly one: a leftover daemon would make it two, even with the tunnel up.
    EXPECT_EQ(rig_->clientProcesses().size(), 1u) << hiveOutput();
    EXPECT_EQ(service_->interface(), "ipsec0");
    EXPECT_TRUE(service_->disconnect());
    EXPECT_TRUE(nothingLeft()) << hiveOutput();
  }
}

}  // namespace
}  // namespace vessora
