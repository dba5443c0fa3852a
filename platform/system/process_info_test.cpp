/*
 * Checks the reports on the running test process itself, with one variable set for the occasion.
 */
#include "platform/system/process_info.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

TEST(ProcessInfoTest, ReportsEnvironmentAndArguments) {
  // The value holds an '=' of its own, so a split at the last one would fail here.
  testing::ScopedEnvironment variable("VESSORA_PROCESS_INFO_TEST", "a=b");
  EXPECT_EQ(environment().at("VESSORA_PROCESS_INFO_TEST"), "a=b");
  const auto args = arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("vessora_platform_system_tests"), std::string::npos);
  EXPECT_FALSE(operatingSystemVersionString().empty());
}

}  // namespace
}  // namespace vessora::system
