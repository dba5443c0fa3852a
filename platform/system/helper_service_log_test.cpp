#include "platform/system/helper_service_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/descriptor.h"
#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

class HelperServiceLogTest : public ::testing::Test {
 protected:
  vessora::testing::TempFolder folder_;
  const fs::path path_ = folder_ / "io.vessora.main.hive.log";
  // Stands in for the standard error the log takes over.
  Descriptor stream_{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
};

TEST_F(HelperServiceLogTest, KeepsEarlierRunsAndMovesAFullLogAsideSoTwoFilesAtMostAreKept) {
  std::ofstream(path_) << "earlier run\n";
  HelperServiceLog log(path_, 32, stream_.get());
  log.write("supervisor: one\n");
  EXPECT_EQ(fileContents(path_).value_or(""), "earlier run\nsupervisor: one\n");

  log.write("helper says two\n");
  EXPECT_EQ(fileContents(log.olderPath()).value_or(""), "earlier run\nsupervisor: one\n");
  EXPECT_EQ(fileContents(path_).value_or(""), "helper says two\n");
  // Whatever else the process writes on the stream lands in the fresh file.
  ASSERT_EQ(::write(stream_.get(), "stray\n", 6), 6);
  EXPECT_EQ(fileContents(path_).value_or(""), "helper says two\nstray\n");

  log.write("helper says three and more\n");
  EXPECT_EQ(fileContents(log.olderPath()).value_or(""), "helper says two\nstray\n");
  EXPECT_EQ(fileContents(path_).value_or(""), "helper says three and more\n");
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
