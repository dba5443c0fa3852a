/*
 * Looks for real processes in /proc: the test itself, and a child that the second test takes from
 * running to zombie to reaped. The child's life is steered through a pipe on its standard input,
 * so the test needs no sleeps.
 */
#include "platform/system/running_applications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_folder.h"

extern char** environ;

namespace vessora::system {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(RunningProcessesTest, FindsAProcessByItsProgramAndUserOnly) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_THAT(runningProcesses(self, ::getuid()), Contains(::getpid()));
  EXPECT_THAT(runningProcesses(self, ::getuid() + 1), Not(Contains(::getpid())));
  // The folder exists but the program does not, so the search runs and simply matches nothing.
  EXPECT_THAT(runningProcesses(self.parent_path() / "no-such-program", ::getuid()), IsEmpty());
}

// A copy of a program in a folder of its own runs until its input closes,
// then stays a zombie until it is reaped.
TEST(RunningProcessesTest, AProgramCountsFromItsStartUntilItEndsNotUntilItIsReaped) {
  vessora::testing::TempFolder folder;
  const auto program = folder / "Program";
  // A copy has a path of its own, so the child's exe link names the copy and not /bin/cat.
  std::filesystem::copy_file("/bin/cat", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  int input[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and not see it end. The dup2 onto descriptor 0 yields a copy that stays open.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);

  EXPECT_EQ(runningProcesses(program, ::getuid()), std::vector<pid_t>{pid});
  EXPECT_THAT(runningProcesses("/bin/cat", ::getuid()), Not(Contains(pid)));

  ::close(input[1]);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so its /proc entry is still there for
  // the next check.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_THAT(runningProcesses(program, ::getuid()), IsEmpty());
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace vessora::system
