// The login-item launcher and the application as real processes on a
// private session bus, in copies of the bundle laid out in a temp folder so
// that no other run of either program counts as running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/descriptor.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/running_applications.h"
#include "platform/system/session_bus_name.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace vessora {
namespace {

constexpr int kBoundMilliseconds = 20'000;

// Waits for any process (not only a child) to end.
bool awaitEnd(pid_t pid) {
  Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process.valid()) return errno == ESRCH;
  pollfd ended{process.get(), POLLIN, 0};
  return ::poll(&ended, 1, kBoundMilliseconds) == 1;
}

class LauncherIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [built, copy] : {std::pair{VESSORA_APPLICATION_PROGRAM, application_},
                                      std::pair{VESSORA_LAUNCHER_PROGRAM, launcher_}}) {
      std::filesystem::create_directories(copy.parent_path());
      std::filesystem::copy_file(built, copy);
    }
  }

  // Whatever a failed test left running goes too.
  void TearDown() override {
    for (const auto& program : {launcher_, application_}) {
      for (pid_t pid : running(program)) {
        ::kill(pid, SIGKILL);
        awaitEnd(pid);
      }
    }
    std::ifstream file(log_);
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_EQ(log.str().find("Sanitizer"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("runtime error:"), std::string::npos) << log.str();
  }

  static std::vector<pid_t> running(const std::filesystem::path& program) {
    return system::runningProcesses(program, ::getuid());
  }

  // Both programs write to one log, which the application inherits from the
  // launcher anyway.
  pid_t start(const std::filesystem::path& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << program;
    return failed == 0 ? pid : -1;
  }

  // The exit status of a child that ends within the bound; -1 otherwise.
  static int awaitExit(pid_t child) {
    if (!awaitEnd(child)) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  vessora::testing::TempFolder folder_;
  std::filesystem::path bundle_ = folder_ / "VessoraVPN.app";
  std::filesystem::path application_ = bundle_ / "Contents" / "MacOS" / "VessoraVPN";
  std::filesystem::path launcher_ = system::launcherExecutable(bundle_);
  std::filesystem::path log_ = folder_ / "programs.log";
};

TEST_F(LauncherIntegrationTest, TheLauncherStartsTheApplicationAndQuitsOnceTheApplicationHasStarted) {
  const pid_t launcher = start(launcher_);
  ASSERT_GT(launcher, 0);
  ASSERT_EQ(awaitExit(launcher), 0) << "the launcher did not quit on the application's notice";

  // The launcher waits for the application's notice, so the application
  // runs by now.
  const auto applications = running(application_);
  ASSERT_EQ(applications.size(), 1u);
  EXPECT_EQ(::getsid(applications[0]), applications[0]) << "the application runs in a session of its own";

  ASSERT_EQ(::kill(applications[0], SIGTERM), 0);
  EXPECT_TRUE(awaitEnd(applications[0]));
  EXPECT_TRUE(running(application_).empty());
  EXPECT_TRUE(running(launcher_).empty());
}

TEST_F(LauncherIntegrationTest, TheLauncherQuitsAtOnceWhenTheApplicationRuns) {
  const pid_t application = start(application_);
  ASSERT_GT(application, 0);

  const pid_t launcher = start(launcher_);
  ASSERT_GT(launcher, 0);
  EXPECT_EQ(awaitExit(launcher), 0);
  EXPECT_EQ(running(application_), std::vector<pid_t>{application}) << "no second application was started";

  // A signal before the program has its signal watch ends it at once; it
  // has one once it owns its bus name.
  for (int i = 0; i < kBoundMilliseconds / 20; ++i) {
    const auto owned = system::SessionBusName::isOwned(std::string(system::kApplicationIdentifier));
    if (owned && *owned) break;
    ::usleep(20'000);
  }
  ASSERT_EQ(::kill(application, SIGTERM), 0);
  EXPECT_EQ(awaitExit(application), 0);
  EXPECT_TRUE(running(application_).empty());
  EXPECT_TRUE(running(launcher_).empty());
}

}  // namespace
}  // namespace vessora
