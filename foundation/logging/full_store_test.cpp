#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/temp_folder.h"

namespace vessora {
namespace {

// A full disk under the store, with the log writing into the same store: the
// save that fails must neither hang the thread that waits for it nor go
// untold, and the telling reaches the file once there is room.
TEST(FullStoreTest, AFailedSaveReturnsIsLoggedOnceAndReachesTheFileWhenThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk in a namespace of its own";
  testing::TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(VESSORA_FULL_STORE_PROBE, VESSORA_FULL_STORE_PROBE, folder.path().c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the probe never ended";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (the alarm: a save hung)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

}  // namespace
}  // namespace vessora
