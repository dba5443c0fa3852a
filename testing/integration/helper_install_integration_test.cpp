// The helpers installed the way a person's machine installs them: the
// application asks pkexec to run the bundle's privileged installer, which
// copies the helpers from the root-owned bundle into a temporary system
// root and has them run by systemd (a recording systemctl here) or, where
// systemd does not run, by a supervisor process of their own. No polkit
// agent answers in CI, so the installer is run as root directly, the way
// pkexec runs it: with PKEXEC_UID naming the application's user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <tuple>

#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_hive_type.h"
#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/ipc/connection.h"
#include "platform/system/authorizer.h"
#include "platform/system/command_runner.h"
#include "platform/system/helper_installer.h"
#include "platform/system/helper_service.h"
#include "platform/system/helper_versions.h"
#include "platform/system/privileged_installer.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/logging/shared_log_recorder.h"
#include "testing/integration/installed_helpers.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"
#include "vpn/helper_link/hive_check_flow.h"
#include "vpn/helper_link/job_blessing.h"
#include "vpn/helper_link/sm_job_less_authorization.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/helper_link/vessora_uninstaller_client.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Mailbox;

// Installing copies the helpers whole and syncs them; on a busy machine that
// takes a while.
constexpr auto kWait = std::chrono::seconds(60);
constexpr const char* kHive = "io.vessora.main.hive";
constexpr const char* kUninstaller = "io.vessora.main.uninstaller";
// The application's user, and one who is neither that user nor root.
constexpr uid_t kUser = 65534;
constexpr uid_t kStranger = 65533;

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


// A copy of `program` whose embedded build number is `to` instead of `from`
// (same length), as an older build of the helper would carry.
void copyWithBuild(const fs::path& program, const fs::path& copy, const std::string& from, const std::string& to) {
  std::string image = fileContents(program).value_or("");
  for (auto at = image.find(from); at != std::string::npos; at = image.find(from, at)) image.replace(at, to.size(), to);
  std::ofstream(copy, std::ios::binary) << image;
  fs::permissions(copy, fs::perms(0755));
}

// A supervisor's parent, the installer, is gone; whoever inherited it may
// leave it a zombie for a while, which no longer runs.
bool processRuns(pid_t pid) {
  const std::string status = fileContents("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const auto end = status.rfind(')');
  return end != std::string::npos && end + 2 < status.size() && status[end + 2] != 'Z';
}

class HelperInstallIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installing helpers needs root";
    makeBundle(bundle_);
    const auto versions = system::readHelperVersions(services(bundle_) / kHive);
    ASSERT_TRUE(versions.has_value());
    own_ = *versions;
    testing::SharedLogRecorder::attached().clear();
  }
  void TearDown() override {
    flow_.reset();
    client_.reset();
    // Supervisors run in sessions of their own and outlive this test unless
    // they are stopped.
    if (::geteuid() == 0) [[maybe_unused]] auto removed = runInstaller({"remove"});
  }

  static fs::path services(const fs::path& bundle) { return bundle / "Contents/Library/LaunchServices"; }
  fs::path installerProgram() const { return bundle_ / system::kInstallerProgram; }

  // A bundle installed the way system programs are: root's, 0755.
  void makeBundle(const fs::path& bundle) {
    fs::create_directories(services(bundle));
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Resources");
    // Explicit modes: a copy keeps its source's, and a checkout or build
    // made under a umask of 002 is group-writable.
    for (const auto& folder : {bundle, bundle / "Contents", services(bundle).parent_path(), services(bundle),
                               bundle / "Contents/MacOS", bundle / "Contents/Resources"}) {
      fs::permissions(folder, fs::perms(0755));
    }
    for (const auto& [from, to, mode] :
         {std::tuple{fs::path(VESSORA_HIVE_PROGRAM), services(bundle) / kHive, 0755},
          std::tuple{fs::path(VESSORA_UNINSTALLER_PROGRAM), services(bundle) / kUninstaller, 0755},
          std::tuple{fs::path(VESSORA_INSTALLER_PROGRAM), bundle / system::kInstallerProgram, 0755},
          std::tuple{fs::path(VESSORA_POLICY_FILE), bundle / system::kPolicyResource, 0644}}) {
      fs::copy_file(from, to);
      fs::permissions(to, fs::perms(mode));
    }
    writeLayout(bundle, false);
  }

  // The bundle's helper settings: the system root and socket folder of this
  // test, systemd or not, and the stand-in tools the helpers run.
  void writeLayout(const fs::path& bundle, bool systemd) {
    if (systemd) fs::create_directories(folder_ / "systemd");
    const json settings = {
        {"helpers",
         {{"systemRoot", root_.string()},
          {"socketRoot", run_.string()},
          // The helpers admit this test as the application.
          {"application", fs::canonical("/proc/self/exe").string()},
          {"systemdMarker", (folder_ / (systemd ? "systemd" : "no-systemd")).string()},
          {"helperSettings",
           {{"tools",
             {{"sudo", tools_.path("sudo").string()},
              {"systemctl", tools_.path("systemctl").string()},
              {"rm", "/bin/rm"}}}}}}}};
    std::ofstream(bundle / "Contents/Resources/settings.json") << settings.dump(2);
  }

  // The installer as pkexec runs it for the application's user.
  system::CommandResult runInstaller(std::vector<std::string> arguments, const fs::path& bundle = {}) {
    testing::ScopedEnvironment user("PKEXEC_UID", std::to_string(kUser));
    if (!bundle.empty()) arguments.insert(arguments.end(), {"--bundle", bundle.string()});
    return system::runCommand(installerProgram().string(), arguments);
  }

  // A pkexec for the application: records how it was asked, then runs the
  // program as root for the application's user, as pkexec does once an
  // administrator said yes.
  fs::path writePkexec() {
    const fs::path pkexec = folder_ / "pkexec";
    std::ofstream(pkexec) << "#!/bin/sh\necho \"$*\" >> " << (folder_ / "pkexec.log").string()
                          << "\nexec env PKEXEC_UID=" << kUser << " \"$@\"\n";
    fs::permissions(pkexec, fs::perms(0755));
    return pkexec;
  }
  std::vector<std::string> pkexecLines() const {
    std::vector<std::string> lines;
    std::istringstream in(fileContents(folder_ / "pkexec.log").value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The application: its hive client expects `versions`.
  void startApplication(const system::HelperVersions& versions) {
    const std::string pkexec = writePkexec().string();
    const std::string program = installerProgram().string();
    auto blessing = std::make_shared<JobBlessing>(
        std::make_shared<SMJobLessAuthorization>(system::Authorizer({pkexec, program, "authorize"})),
        std::make_shared<system::PrivilegedInstaller>(std::vector<std::string>{pkexec}, program),
        &CometLogger::shared());
    client_ = VessoraHiveClient::make({.socketRoot = run_,
                                       .shortVersion = versions.shortVersion,
                                       .bundleVersion = versions.bundleVersion,
                                       .callTimeout = dispatch::seconds(10),
                                       .blessing = blessing,
                                       .logger = &CometLogger::shared()});
    flow_ = HiveCheckFlow::make(
        {[client = client_] { return client; },
         [this, blessing] { return VessoraUninstallerClient::make({.socketRoot = run_, .blessing = blessing}); },
         &CometLogger::shared()},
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

  // Whether the hive answers a ping on its socket.
  bool hiveServes() {
    auto connection = ipc::Connection::toService(run_, kHive, {.privileged = true});
    connection->setRemoteInterface(intercomm::hiveInterface());
    connection->resume();
    Mailbox<bool> answered;
    intercomm::hiveProxy(connection, [&](const Error&) { answered.put(false); })->pingWithCompletion([&] {
      answered.put(true);
    });
    const auto answer = answered.take(std::chrono::seconds(10));
    connection->invalidate();
    return answer == true;
  }

  std::optional<pid_t> supervisorOf(const std::string& label) const {
    const std::string text = fileContents(run_ / (label + ".supervisor")).value_or("");
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stoi(text));
  }

  testing::TempFolder folder_;
  const fs::path bundle_ = folder_ / "VessoraVPN.app";
  const fs::path root_ = folder_ / "root";
  const fs::path run_ = folder_ / "run";
  testing::ToolBox tools_{folder_ / "tools", {"sudo", "systemctl"}};
  system::HelperVersions own_;
  std::shared_ptr<Output> output_ = std::make_shared<Output>();
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<HiveCheckFlow> flow_;
};

TEST_F(HelperInstallIntegrationTest, InstallsForTheApplicationsUserAsRootsFilesAndTheHelperServes) {
  for (const char* label : {kUninstaller, kHive}) {
    const auto installed = runInstaller({"install", label});
    ASSERT_EQ(installed.status, 0) << installed.error;
    EXPECT_EQ(json::parse(installed.output)["identifier"], label);
  }
  for (const char* label : {kHive, kUninstaller}) {
    SCOPED_TRACE(label);
    struct stat status{};
    ASSERT_EQ(::lstat((root_ / "Library/PrivilegedHelperTools" / label).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(fileContents(root_ / "Library/PrivilegedHelperTools" / label), fileContents(services(bundle_) / label));
    for (const fs::path& file : {root_ / "Library/LaunchDaemons" / (std::string(label) + ".plist"),
                                 root_ / "etc/systemd/system" / (std::string(label) + ".service")}) {
      ASSERT_EQ(::lstat(file.c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, 0u);
      EXPECT_EQ(status.st_mode & 07777, 0644u);
    }
    const std::string unit =
        fileContents(root_ / "etc/systemd/system" / (std::string(label) + ".service")).value_or("");
    EXPECT_NE(unit.find("ExecStart=\"" + (root_ / "Library/PrivilegedHelperTools" / label).string() +
                        "\" \"--settings\" \"" + (root_ / "etc/vessora/helpers.json").string() + "\"\n"),
              std::string::npos)
        << unit;
    for (const char* line : {"NoNewPrivileges=yes\n", "ProtectSystem=strict\n", "ProtectHome=read-only\n",
                             "PrivateTmp=yes\n", "PrivateDevices=yes\n", "CapabilityBoundingSet=",
                             "ReadWritePaths=", "WorkingDirectory=/\n"}) {
      EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
    // Kept running by a supervisor of its own, not by this process.
    const auto supervisor = supervisorOf(label);
    ASSERT_TRUE(supervisor.has_value());
    EXPECT_EQ(::getsid(*supervisor), *supervisor);
  }
  const json settings = json::parse(fileContents(root_ / "etc/vessora/helpers.json").value_or(""));
  EXPECT_EQ(settings["allowedUser"], kUser);
  EXPECT_EQ(settings["application"], fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(settings["serviceManager"], "supervisor");
  EXPECT_EQ(settings["socketRoot"], run_.string());
  EXPECT_EQ(settings["copyFolder"], run_.string());
  EXPECT_EQ(settings["tools"]["sudo"], tools_.path("sudo").string());
  // The action pkexec asks for names the bundle's installer.
  const std::string policy = fileContents(root_ / "usr/share/polkit-1/actions/io.vessora.main.policy").value_or("");
  EXPECT_NE(policy.find("<action id=\"io.vessora.main.install-helper\">"), std::string::npos);
  EXPECT_NE(policy.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos);
  EXPECT_NE(policy.find(">" + installerProgram().string() + "</annotate>"), std::string::npos);

  // Only root and the application's user reach the hive's socket.
  const fs::path socket = ipc::socketPath(run_, intercomm::kHiveServiceName);
  struct stat status{};
  ASSERT_EQ(::lstat(run_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0711u);
  ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kUser);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(connectAs(kStranger, socket), EACCES);
  EXPECT_TRUE(hiveServes());

  // Through pkexec the allowed user is pkexec's to name, and the right asked
  // for must be ours.
  EXPECT_EQ(runInstaller({"install", kHive, "--user", "0"}).status, 1);
  EXPECT_EQ(runInstaller({"authorize", system::kInstallHelperRight}).status, 0);
  EXPECT_EQ(runInstaller({"authorize", "org.freedesktop.other"}).status, 1);
  // Nor may pkexec's caller have root run a program of its choosing.
  const auto supervised = runInstaller({"supervise", "--label", "x", "--description", "/etc/hostname", "--record",
                                        (folder_ / "record").string(), "--", "/bin/touch",
                                        (folder_ / "touched").string()});
  EXPECT_EQ(supervised.status, 1);
  EXPECT_FALSE(fs::exists(folder_ / "touched"));
}

TEST_F(HelperInstallIntegrationTest, TheApplicationInstallsThroughPkexecAndReplacesAnOlderHiveOnce) {
  // An older build of the hive is installed and running.
  const fs::path old = folder_ / "Old.app";
  makeBundle(old);
  std::string olderBuild = own_.bundleVersion;
  olderBuild.back() = olderBuild.back() == '0' ? '1' : '0';
  fs::remove(services(old) / kHive);
  copyWithBuild(services(bundle_) / kHive, services(old) / kHive, own_.bundleVersion, olderBuild);
  const auto installedOld = runInstaller({"install", kHive}, old);
  ASSERT_EQ(installedOld.status, 0) << installedOld.error;
  EXPECT_EQ(json::parse(installedOld.output)["bundleVersion"], olderBuild);
  const auto oldSupervisor = supervisorOf(kHive);
  ASSERT_TRUE(oldSupervisor.has_value());

  startApplication(own_);
  ASSERT_TRUE(runCheck());
  EXPECT_EQ(client_->state(), XPCClientState::connected);
  EXPECT_EQ(hiveEvents(), 0);
  EXPECT_EQ(system::readHelperVersions(root_ / "Library/PrivilegedHelperTools" / kHive), own_);
  // Asked once; the application itself only ever ran pkexec.
  const std::string program = installerProgram().string();
  EXPECT_EQ(pkexecLines(), (std::vector<std::string>{program + " authorize " + system::kInstallHelperRight,
                                                     program + " install " + kUninstaller,
                                                     program + " install " + kHive}));
  // The uninstaller stopped the old hive's supervisor and removed its files
  // before the new one was put there.
  EXPECT_FALSE(processRuns(*oldSupervisor));
  // The hive's log kept the old run's lines and holds each run's own.
  const std::string log = fileContents(run_ / (std::string(kHive) + ".log")).value_or("");
  const std::string ready = "io.vessora.main.hive ready\n";
  int runs = 0;
  for (auto at = log.find(ready); at != std::string::npos; at = log.find(ready, at + 1)) ++runs;
  EXPECT_EQ(runs, 2) << log;
  EXPECT_EQ(tools_.commandLines().front(),
            (std::vector<std::string>{tools_.path("sudo").string(), "/bin/rm",
                                      (root_ / "Library/LaunchDaemons/io.vessora.main.hive.plist").string()}));
}

TEST_F(HelperInstallIntegrationTest, RefusesBundlesAndProgramsAnotherUserCouldHaveChanged) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& bundle)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a bundle of the user's", [](const fs::path& b) { ::chown((b / "Contents").c_str(), kUser, kUser); },
       "installed root-owned"},
      {"a bundle others may write to", [](const fs::path& b) { fs::permissions(services(b), fs::perms(0777)); },
       "installed root-owned"},
      // The real helper, in a folder the user could swap it in.
      {"a helper of the user's", [](const fs::path& b) { ::chown((services(b) / kHive).c_str(), kUser, kUser); },
       "another user"},
      {"a helper behind a link",
       [](const fs::path& b) {
         fs::rename(services(b) / kHive, b / "hive");
         fs::create_symlink(b / "hive", services(b) / kHive);
       },
       "cannot be opened"},
      // They say where root writes.
      {"helper settings of the user's",
       [](const fs::path& b) { ::chown((b / "Contents/Resources/settings.json").c_str(), kUser, kUser); },
       "another user"},
      {"a foreign program under the helper's name",
       [](const fs::path& b) {
         fs::remove(services(b) / kHive);
         fs::copy_file(services(b) / kUninstaller, services(b) / kHive);
       },
       "is not the helper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = folder_ / "Spoiled.app";
    makeBundle(bundle);
    c.spoil(bundle);
    const auto installed = runInstaller({"install", kHive}, bundle);
    EXPECT_EQ(installed.status, 1);
    EXPECT_NE(installed.error.find(c.reason), std::string::npos) << installed.error;
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_FALSE(supervisorOf(kHive).has_value());
    fs::remove_all(bundle);
  }
}

TEST_F(HelperInstallIntegrationTest, FoldersMadeBeforehandByAnotherUserRefuseTheInstall) {
  struct Case {
    const char* name;
    fs::path folder;
    bool link;
  };
  const std::vector<Case> cases = {{"the helpers' folder", root_ / "Library/PrivilegedHelperTools", false},
                                   {"the settings' folder", root_ / "etc/vessora", false},
                                   {"the socket folder", run_, false},
                                   {"a link in place of a folder", root_ / "etc", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::remove_all(run_);
    fs::create_directories(c.folder.parent_path());
    if (c.link) {
      fs::create_directories(folder_ / "elsewhere");
      fs::create_directory_symlink(folder_ / "elsewhere", c.folder);
    } else {
      fs::create_directory(c.folder);
      ::chown(c.folder.c_str(), kUser, kUser);
    }
    const auto installed = runInstaller({"install", kHive});
    EXPECT_EQ(installed.status, 1);
    EXPECT_FALSE(fs::exists(root_ / "Library/PrivilegedHelperTools" / kHive) &&
                 fs::exists(run_ / (std::string(kHive) + ".supervisor")));
    if (c.link) {
      EXPECT_TRUE(fs::is_empty(folder_ / "elsewhere"));
    } else {
      EXPECT_TRUE(fs::is_empty(c.folder));
    }
  }
}

TEST_F(HelperInstallIntegrationTest, ASwapBetweenCheckAndCopyNeverInstallsAForeignProgram) {
  // Small programs and a recorded systemd, so that many installs fit in a
  // test: one that says it is the hive, one that says nothing.
  writeLayout(bundle_, true);
  const fs::path helper = services(bundle_) / kHive;
  const fs::path foreign = services(bundle_) / "foreign";
  fs::remove(helper);
  fs::copy_file(tools_.path("sudo"), foreign);
  const std::string info = "<plist><dict><key>CFBundleIdentifier</key><string>io.vessora.main.hive</string></dict></plist>";
  std::ofstream(folder_ / "info.plist") << info << '\0';
  const auto made = system::runCommand("/usr/bin/objcopy", {"--add-section", ".info_plist=" + (folder_ / "info.plist").string(),
                                                            foreign.string(), helper.string()});
  ASSERT_EQ(made.status, 0) << made.error;
  ASSERT_EQ(system::readHelperVersions(helper)->identifier, kHive);
  const std::string genuine = fileContents(helper).value_or("");

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, helper.c_str(), AT_FDCWD, foreign.c_str(), RENAME_EXCHANGE);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int installs = 0;
  for (int round = 0; round < 40; ++round) {
    const auto installed = runInstaller({"install", kHive});
    if (installed.status != 0) continue;
    ++installs;
    ASSERT_EQ(fileContents(root_ / "Library/PrivilegedHelperTools" / kHive).value_or(""), genuine) << "round " << round;
  }
  stop = true;
  swapper.join();
  // Some rounds read the genuine helper; every install installed it.
  EXPECT_GT(installs, 0);
}

TEST_F(HelperInstallIntegrationTest, UnderSystemdTheUnitIsEnabledAndStartedAndStoppedBeforeItIsDisabled) {
  writeLayout(bundle_, true);
  for (const char* label : {kUninstaller, kHive}) ASSERT_EQ(runInstaller({"install", label}).status, 0);
  EXPECT_EQ(json::parse(fileContents(root_ / "etc/vessora/helpers.json").value_or(""))["serviceManager"], "systemd");
  ASSERT_EQ(runInstaller({"remove"}).status, 0);
  const std::string systemctl = tools_.path("systemctl").string();
  const std::string hive = std::string(kHive) + ".service", uninstaller = std::string(kUninstaller) + ".service";
  EXPECT_EQ(tools_.commandLines(),
            (std::vector<std::vector<std::string>>{
                {systemctl, "daemon-reload"}, {systemctl, "enable", uninstaller}, {systemctl, "restart", uninstaller},
                {systemctl, "daemon-reload"}, {systemctl, "enable", hive}, {systemctl, "restart", hive},
                {systemctl, "stop", hive}, {systemctl, "disable", hive}, {systemctl, "stop", uninstaller},
                {systemctl, "disable", uninstaller}, {systemctl, "daemon-reload"}}));
}

TEST_F(HelperInstallIntegrationTest, WithoutSystemdTheSupervisedHelperOutlivesTheApplication) {
  // The application runs the installer (as pkexec would) and is then killed
  // outright, with everything in its process group.
  const std::string script = "cd " + folder_.path().string() + " && PKEXEC_UID=" + std::to_string(kUser) + " " +
                             installerProgram().string() + " install " + kHive + " > " +
                             (folder_ / "installed").string() + " && exec sleep 600";
  const pid_t application = ::fork();
  if (application == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 600 && fileContents(folder_ / "installed").value_or("").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(fileContents(folder_ / "installed").value_or("").empty());
  ::kill(-application, SIGKILL);
  ::waitpid(application, nullptr, 0);
  EXPECT_TRUE(hiveServes());

  // Killed itself, the hive is started again by its supervisor.
  const auto supervisor = supervisorOf(kHive);
  ASSERT_TRUE(supervisor.has_value());
  ::kill(-*supervisor, 0);
  const std::string children =
      fileContents("/proc/" + std::to_string(*supervisor) + "/task/" + std::to_string(*supervisor) + "/children")
          .value_or("");
  ASSERT_FALSE(children.empty());
  const pid_t hive = std::stoi(children);
  // Neither keeps the installer's folder (the test's temporary one), where
  // a core dump would land.
  for (const pid_t pid : {*supervisor, hive}) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), "/") << pid;
  }
  ::kill(hive, SIGKILL);
  bool again = false;
  for (int i = 0; i < 100 && !again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    again = hiveServes();
  }
  EXPECT_TRUE(again);
  EXPECT_TRUE(processRuns(*supervisor));
}

// An update exchanges the bundle, the installer program that the
// supervisors run among its files: once it has, every supervisor runs the
// program the bundle holds now, and the helpers serve under them.
TEST_F(HelperInstallIntegrationTest, AfterAnUpdateTheSupervisorsRunTheInstalledBuild) {
  for (const char* label : {kUninstaller, kHive}) ASSERT_EQ(runInstaller({"install", label}).status, 0) << label;
  const fs::path installer = installerProgram();
  const auto runsTheInstalledProgram = [&](const char* label) {
    const auto supervisor = supervisorOf(label);
    struct stat running{}, installed{};
    return supervisor && ::stat(("/proc/" + std::to_string(*supervisor) + "/exe").c_str(), &running) == 0 &&
           ::stat(installer.c_str(), &installed) == 0 && running.st_dev == installed.st_dev &&
           running.st_ino == installed.st_ino;
  };
  for (const char* label : {kUninstaller, kHive}) ASSERT_TRUE(runsTheInstalledProgram(label)) << label;

  // The exchange: the program at the installer's path is a new file.
  fs::copy_file(installer, installer.string() + ".new");
  fs::rename(installer.string() + ".new", installer);
  for (const char* label : {kUninstaller, kHive}) ASSERT_FALSE(runsTheInstalledProgram(label)) << label;

  // What the update does once the bundle is exchanged.
  system::HelperInstaller installed(
      {.bundle = bundle_, .systemRoot = root_, .socketRoot = run_},
      std::make_shared<system::SupervisedHelperService>(
          system::SupervisedHelperService::Options{.supervisor = installer, .runtimeFolder = run_}));
  const auto renewed = installed.renewServices();
  ASSERT_TRUE(renewed.isSuccess()) << renewed.error().description();
  for (const char* label : {kUninstaller, kHive}) EXPECT_TRUE(runsTheInstalledProgram(label)) << label;
  EXPECT_TRUE(hiveServes());
}

TEST_F(HelperInstallIntegrationTest, RemovingLeavesTheSystemRootAsItWasBeforeTheInstall) {
  // A system root with things of its own, some in the folders we use.
  for (const char* file : {"etc/hostname", "usr/share/polkit-1/actions/org.other.policy", "Library/Other/file"}) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << file;
  }
  const auto before = vessora::testing::fileTreeOf(root_);
  for (const char* label : {kUninstaller, kHive}) ASSERT_EQ(runInstaller({"install", label}).status, 0);
  const auto supervisors = std::vector{supervisorOf(kHive), supervisorOf(kUninstaller)};
  ASSERT_NE(vessora::testing::fileTreeOf(root_), before);

  ASSERT_EQ(runInstaller({"remove"}).status, 0);
  EXPECT_EQ(vessora::testing::fileTreeOf(root_), before);
  for (const auto& supervisor : supervisors) {
    ASSERT_TRUE(supervisor.has_value());
    EXPECT_FALSE(processRuns(*supervisor));
  }
  EXPECT_FALSE(fs::exists(ipc::socketPath(run_, intercomm::kHiveServiceName)));
  // The supervisors' records and logs went with them, and the socket folder
  // the install made with those.
  EXPECT_FALSE(fs::exists(run_)) << "left: " << ::testing::PrintToString(vessora::testing::fileTreeOf(run_));
}

TEST_F(HelperInstallIntegrationTest, TheInstalledUnitsPassSystemdsOwnCheck) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup)";
  writeLayout(bundle_, true);
  for (const char* label : {kUninstaller, kHive}) {
    SCOPED_TRACE(label);
    ASSERT_EQ(runInstaller({"install", label}).status, 0);
    const std::string unit = (root_ / "etc/systemd/system" / (std::string(label) + ".service")).string();
    const auto verified = system::runCommand("/usr/bin/systemd-analyze", {"verify", unit});
    ASSERT_TRUE(verified.status.has_value());
    EXPECT_EQ(*verified.status, 0) << verified.output << verified.error;
    EXPECT_EQ(verified.error, "");
    // Its exposure, as systemd rates it without running it: "OK" is 4.0 or
    // lower (the threshold counts in tenths).
    const auto rated = system::runCommand("/usr/bin/systemd-analyze",
                                          {"security", "--offline=true", "--threshold=40", "--no-pager", unit});
    ASSERT_TRUE(rated.status.has_value());
    EXPECT_EQ(*rated.status, 0) << rated.output << rated.error;
    EXPECT_NE(rated.output.find(" OK "), std::string::npos) << rated.output;
  }
}

}  // namespace
}  // namespace vessora
