#include "platform/system/helper_service_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/descriptor.h"
#include "platform/base/file_contents.h"
#include "platform/dispatch/clock.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

class HelperServiceLogTest : public ::testing::Test {
 protected:
  // Lines are stamped in local time: here UTC, at the manual clock's start.
  static constexpr char kStamp[] = "2023-11-14T22:13:20+0000 ";
  HelperServiceLogTest() {
    const char* zone = std::getenv("TZ");
    if (zone) zone_ = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~HelperServiceLogTest() override {
    if (zone_) {
      ::setenv("TZ", zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static std::string stamped(const std::string& line) { return kStamp + line; }

  dispatch::ManualClockScope time_;
  std::optional<std::string> zone_;
  vessora::testing::TempFolder folder_;
  const fs::path path_ = folder_ / "io.vessora.main.hive.log";
  // Stands in for the standard error the log takes over.
  Descriptor stream_{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
};

TEST_F(HelperServiceLogTest, KeepsEarlierRunsAndMovesAFullLogAsideSoTwoFilesAtMostAreKept) {
  std::ofstream(path_) << "earlier run\n";
  HelperServiceLog log(path_, 64, stream_.get());
  log.write("supervisor: one\n");
  EXPECT_EQ(fileContents(path_).value_or(""), "earlier run\n" + stamped("supervisor: one\n"));

  log.write("helper says two\n");
  EXPECT_EQ(fileContents(log.olderPath()).value_or(""), "earlier run\n" + stamped("supervisor: one\n"));
  EXPECT_EQ(fileContents(path_).value_or(""), stamped("helper says two\n"));
  // Whatever else the process writes on the stream lands in the fresh file.
  ASSERT_EQ(::write(stream_.get(), "stray\n", 6), 6);
  EXPECT_EQ(fileContents(path_).value_or(""), stamped("helper says two\n") + "stray\n");

  log.write("helper says three and more\n");
  EXPECT_EQ(fileContents(log.olderPath()).value_or(""), stamped("helper says two\n") + "stray\n");
  EXPECT_EQ(fileContents(path_).value_or(""), stamped("helper says three and more\n"));
}

// A person lines the helper's lines up with the application's log by their
// times: every line begins with one, once, however it was written.
TEST_F(HelperServiceLogTest, EveryLineBeginsWithTheTimeItWasWritten) {
  HelperServiceLog log(path_, 1024, stream_.get());
  log.write("hive: first\nhive: second\n");
  log.write("hive: written ");
  time_.advance(dispatch::seconds(61));
  log.write("in pieces\nhive: last");
  log.write("\n");
  EXPECT_EQ(fileContents(path_).value_or(""), stamped("hive: first\n") + stamped("hive: second\n") +
                                                 stamped("hive: written in pieces\n") +
                                                 "2023-11-14T22:14:21+0000 hive: last\n");
}

TEST_F(HelperServiceLogTest, ALinkInPlaceOfTheLogIsNotFollowed) {
  std::ofstream(folder_ / "elsewhere") << "not a log\n";
  fs::create_symlink(folder_ / "elsewhere", path_);
  HelperServiceLog log(path_, 1024, stream_.get());
  log.write("supervisor: line\n");
  EXPECT_EQ(fileContents(folder_ / "elsewhere").value_or(""), "not a log\n");
}

}  // namespace
}  // namespace vessora::system
