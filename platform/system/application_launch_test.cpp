/*
 * Launches a shell script and compares what it reports about itself with what the launcher
 * returned. The fixture prepares a FIFO and a script that writes one line to it; awaitReport
 * collects that line.
 */
#include "platform/system/application_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/descriptor.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

// An application that reports, through a FIFO, its process id, its session
// and what its standard input is.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(report_.c_str(), 0600), 0);
    // Read and write, so the FIFO never looks closed to the reader.
    reader_.reset(::open(report_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader_.valid());
    // `$$` is the script's process id, and field 6 of its stat file is the session id; counting by
    // blanks works because the command name in field 2 has none. The temporary stream closes with
    // this statement, so the script is no longer open for writing when it is launched.
    std::ofstream(application_) << "#!/bin/sh\n"
                                << "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0)\" > '"
                                << report_.string() << "'\n";
    std::filesystem::permissions(application_, std::filesystem::perms::owner_all);
  }

  std::string awaitReport() {
    pollfd ready{reader_.get(), POLLIN, 0};
    // Waits at most ten seconds. A timeout gives an empty report, so a script that never ran fails
    // the test instead of hanging it.
    if (::poll(&ready, 1, 10'000) != 1) return {};
    char buffer[256];
    const ssize_t count = ::read(reader_.get(), buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }

  vessora::testing::TempFolder folder_;
  // Built from folder_, which must therefore be declared before it.
  std::filesystem::path application_ = folder_ / "VessoraVPN";
  std::filesystem::path report_ = folder_ / "report";
  Descriptor reader_;
};

TEST_F(LaunchTest, StartsTheApplicationInASessionOfItsOwnWithNoInput) {
  const auto launched = launchApplication(application_);
  ASSERT_TRUE(launched) << launched.error().description();

  std::istringstream report(awaitReport());
  // These stay 0 when the report is empty, and no launched process has that id.
  pid_t pid = 0, session = 0;
  std::string input;
  report >> pid >> session >> input;
  EXPECT_EQ(pid, *launched);
  EXPECT_EQ(session, *launched) << "the application leads its own session";
  EXPECT_EQ(input, "/dev/null");
}

TEST_F(LaunchTest, FailsForAProgramThatCannotBeStarted) {
  // The first path is absolute but names no file, so the spawn fails; the second is relative and
  // is refused before any spawn.
  for (const auto& executable : {folder_ / "missing", std::filesystem::path("VessoraVPN")}) {
    const auto launched = launchApplication(executable);
    ASSERT_TRUE(launched.isFailure()) << executable;
    EXPECT_TRUE(launched.error().is(LaunchError::cannotLaunch));
  }
}

}  // namespace
}  // namespace vessora::system
