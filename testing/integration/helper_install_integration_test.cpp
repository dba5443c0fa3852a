// The application's side of the helper link against the real helpers:
// both are installed from a bundle into a temporary system root, started by
// the supervisor, checked, replaced, restarted and removed, with the system
// tools the uninstaller runs replaced by recording stand-ins.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>

#include "intercomm/intercomm_services.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/ipc/connection.h"
#include "platform/system/authorizer.h"
#include "platform/system/helper_installer.h"
#include "platform/system/helper_versions.h"
#include "platform/system/service_supervisor.h"
#include "testing/logging/shared_log_recorder.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"
#include "vpn/hive_check_flow.h"
#include "vpn/job_blessing.h"
#include "vpn/sm_job_less_authorization.h"
#include "vpn/vessora_hive_client.h"
#include "vpn/vessora_uninstaller_client.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;
using testing::Mailbox;

// Installing copies the helpers whole and syncs them; on a busy machine that
// takes a while.
constexpr auto kWait = std::chrono::seconds(60);
constexpr const char* kHive = "io.vessora.main.hive";
constexpr const char* kUninstaller = "io.vessora.main.uninstaller";
// Not root and not in any allowed group.
constexpr uid_t kStranger = 65533;
constexpr uid_t kAllowedUser = 65534;

class Output final : public HiveCheckFlowOutput {
 public:
  void showWaitScreen() override {}
  void hiveCheckCompleted() override { ++completions; }
  int completions = 0;
};

// Whether a process of another user can open `socket` at all (0), or the
// errno it gets.
int connectAs(uid_t user, const fs::path& socket) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(255);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// A copy of `program` whose embedded build number is `to` instead of `from`
// (same length), as an older build of the helper would carry.
void copyWithBuild(const fs::path& program, const fs::path& copy, const std::string& from, const std::string& to) {
  std::ifstream in(program, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto at = image.find(from); at != std::string::npos; at = image.find(from, at)) image.replace(at, to.size(), to);
  std::ofstream(copy, std::ios::binary) << image;
  fs::permissions(copy, fs::perms(0755));
}

class HelperInstallIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installing helpers needs root";
    for (const auto& [built, label] : {std::pair{VESSORA_HIVE_PROGRAM, kHive}, std::pair{VESSORA_UNINSTALLER_PROGRAM, kUninstaller}}) {
      fs::create_directories(services_);
      fs::copy_file(built, services_ / label);
    }
    const auto versions = system::readHelperVersions(services_ / kHive);
    ASSERT_TRUE(versions.has_value());
    own_ = *versions;
    prompt_.script({{{"prompt"}, "", "", 0}});
    testing::SharedLogRecorder::attached().clear();
  }
  void TearDown() override {
    flow_.reset();
    client_.reset();
    supervisor_.reset();
  }

  std::shared_ptr<system::HelperInstaller> installer(const fs::path& bundle) {
    const std::string tools = "{\"tools\": {\"sudo\": \"" + tools_.path("sudo").string() + "\", \"launchctl\": \"" +
                              tools_.path("launchctl").string() + "\", \"rm\": \"/bin/rm\"}}";
    return std::make_shared<system::HelperInstaller>(
        system::HelperInstaller::Options{.bundle = bundle,
                                         .systemRoot = root_,
                                         .socketRoot = run_,
                                         .application = fs::canonical("/proc/self/exe"),
                                         .allowedUser = kAllowedUser,
                                         .extraSettings = tools},
        supervisor_);
  }

  // The application: its hive client expects `versions`.
  void startApplication(const system::HelperVersions& versions) {
    auto blessing = std::make_shared<JobBlessing>(
        std::make_shared<SMJobLessAuthorization>(system::Authorizer({prompt_.path("prompt").string()})),
        installer(folder_ / "VessoraVPN.app"));
    client_ = VessoraHiveClient::make({.socketRoot = run_,
                                       .shortVersion = versions.shortVersion,
                                       .bundleVersion = versions.bundleVersion,
                                       .callTimeout = dispatch::seconds(10),
                                       .blessing = blessing});
    client_->subscribeToState([states = states_](const XPCClientState& state) {
      states->put(state);
      return true;
    });
    flow_ = HiveCheckFlow::make({[client = client_] { return client; },
                                 [this, blessing] {
                                   return VessoraUninstallerClient::make({.socketRoot = run_, .blessing = blessing});
                                 }},
                                output_);
  }

  bool runCheck() {
    const int before = output_->completions;
    flow_->navigate(HiveCheckFlow::Request::check);
    return dispatch::MainRunLoop::runUntil([&] { return output_->completions > before; }, kWait);
  }

  int hiveEvents() const {
    int count = 0;
    for (const auto& line : testing::SharedLogRecorder::attached().lines()) count += line.rfind("event Hive", 0) == 0;
    return count;
  }

  bool awaitState(XPCClientState wanted) {
    while (auto state = states_->take(kWait)) {
      if (*state == wanted) return true;
    }
    return false;
  }

  testing::TempFolder folder_;
  const fs::path services_ = folder_ / "VessoraVPN.app/Contents/Library/LaunchServices";
  const fs::path root_ = folder_ / "root";
  const fs::path run_ = folder_ / "run";
  testing::ToolBox tools_{folder_ / "tools", {"sudo", "launchctl"}};
  testing::ToolBox prompt_{folder_ / "prompt", {"prompt"}};
  system::HelperVersions own_;
  std::shared_ptr<system::ServiceSupervisor> supervisor_ = system::ServiceSupervisor::make();
  std::shared_ptr<Output> output_ = std::make_shared<Output>();
  std::shared_ptr<Mailbox<XPCClientState>> states_ = std::make_shared<Mailbox<XPCClientState>>();
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<HiveCheckFlow> flow_;
};

TEST_F(HelperInstallIntegrationTest, InstallsBothHelpersAndReplacesAnOlderHiveOnce) {
  // An older build of the hive is installed and running.
  const fs::path old = folder_ / "Old.app/Contents/Library/LaunchServices";
  fs::create_directories(old);
  std::string olderBuild = own_.bundleVersion;
  olderBuild.back() = olderBuild.back() == '0' ? '1' : '0';
  copyWithBuild(services_ / kHive, old / kHive, own_.bundleVersion, olderBuild);
  auto installedOld = installer(folder_ / "Old.app")->install(kHive, {system::kInstallHelperRight});
  ASSERT_TRUE(installedOld.isSuccess()) << installedOld.error().description();
  EXPECT_EQ(installedOld->bundleVersion, olderBuild);

  startApplication(own_);
  ASSERT_TRUE(runCheck());
  EXPECT_EQ(client_->state(), XPCClientState::connected);
  EXPECT_EQ(hiveEvents(), 0);
  EXPECT_EQ(supervisor_->starts(kHive), 2);
  EXPECT_EQ(supervisor_->starts(kUninstaller), 1);
  EXPECT_EQ(system::readHelperVersions(root_ / "Library/PrivilegedHelperTools" / kHive), own_);
  // The uninstaller unloaded the old job before the new one was put there.
  EXPECT_EQ(tools_.commandLines().front(),
            (std::vector<std::string>{tools_.path("sudo").string(), tools_.path("launchctl").string(), "unload",
                                      (root_ / "Library/LaunchDaemons/io.vessora.main.hive.plist").string()}));

  // What was installed, and how.
  for (const char* label : {kHive, kUninstaller}) {
    struct stat status{};
    ASSERT_EQ(::lstat((root_ / "Library/PrivilegedHelperTools" / label).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(::lstat((root_ / "Library/LaunchDaemons" / (std::string(label) + ".plist")).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    std::ifstream unit(root_ / "etc/systemd/system" / (std::string(label) + ".service"));
    std::string text((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ExecStart=\"" + (root_ / "Library/PrivilegedHelperTools" / label).string() +
                        "\" \"--settings\" \"" + (root_ / "etc/vessora/helpers.json").string() + "\""),
              std::string::npos)
        << text;
  }
  // Only root and the allowed user reach the hive's socket.
  const fs::path socket = ipc::socketPath(run_, intercomm::kHiveServiceName);
  struct stat status{};
  ASSERT_EQ(::lstat(run_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0711u);
  ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kAllowedUser);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(connectAs(kStranger, socket), EACCES);
}

TEST_F(HelperInstallIntegrationTest, AHiveThatStillDiffersAfterReplacingIsReplacedExactlyOnce) {
  system::HelperVersions expected = own_;
  expected.bundleVersion += "1";
  startApplication(expected);
  ASSERT_TRUE(runCheck());
  EXPECT_EQ(client_->state(), XPCClientState::requireUpdate);
  EXPECT_EQ(supervisor_->starts(kHive), 1);
  EXPECT_EQ(hiveEvents(), 1);
  EXPECT_EQ(prompt_.commandLines().size(), 1u);
}

TEST_F(HelperInstallIntegrationTest, AKilledHiveIsRestartedAndTheClientReconnects) {
  startApplication(own_);
  ASSERT_TRUE(runCheck());
  ASSERT_EQ(client_->state(), XPCClientState::connected);
  const auto pid = supervisor_->pid(kHive);
  ASSERT_TRUE(pid.has_value());

  ::kill(*pid, SIGKILL);
  ASSERT_TRUE(awaitState(XPCClientState::interrupted));
  ASSERT_TRUE(supervisor_->awaitReady(kHive, kWait, 2));
  EXPECT_NE(supervisor_->pid(kHive), pid);
  ASSERT_TRUE(runCheck());
  EXPECT_EQ(client_->state(), XPCClientState::connected);
  EXPECT_EQ(supervisor_->starts(kHive), 2);
}

TEST_F(HelperInstallIntegrationTest, TheUninstallerRemovesWhatTheInstallerPutThereAndNothingElse) {
  startApplication(own_);
  ASSERT_TRUE(runCheck());
  const auto installed = filesUnder(root_);
  EXPECT_EQ(installed, (std::set<std::string>{
                           "Library/LaunchDaemons/io.vessora.main.hive.plist",
                           "Library/LaunchDaemons/io.vessora.main.uninstaller.plist",
                           "Library/PrivilegedHelperTools/io.vessora.main.hive",
                           "Library/PrivilegedHelperTools/io.vessora.main.uninstaller",
                           "etc/systemd/system/io.vessora.main.hive.service",
                           "etc/systemd/system/io.vessora.main.uninstaller.service",
                           "etc/vessora/helpers.json",
                       }));
  std::ofstream(root_ / "etc/unrelated") << "not ours";

  auto uninstaller = VessoraUninstallerClient::make({.socketRoot = run_});
  uninstaller->connect();
  Mailbox<bool> done;
  uninstaller->uninstall()->observe([&](const Result<Void>& r) { done.put(r.isSuccess()); });
  ASSERT_EQ(done.take(kWait), true);

  auto expected = installed;
  for (const char* removed : {"Library/LaunchDaemons/io.vessora.main.hive.plist",
                              "Library/PrivilegedHelperTools/io.vessora.main.hive",
                              "etc/systemd/system/io.vessora.main.hive.service"}) {
    expected.erase(removed);
  }
  expected.insert("etc/unrelated");
  EXPECT_EQ(filesUnder(root_), expected);
}

}  // namespace
}  // namespace vessora
