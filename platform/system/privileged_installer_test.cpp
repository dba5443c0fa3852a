/*
 * Drives the installer client against a scripted pkexec and checks both the command it sends and
 * how it reads each kind of answer. One table lists exit status, output and error text with the
 * outcome expected; a last case uses a prompt program that does not exist.
 */
#include "platform/system/privileged_installer.h"

#include <gtest/gtest.h>

#include "platform/system/authorizer.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

TEST(PrivilegedInstallerTest, AsksPkexecToRunTheInstallerAndReadsItsAnswer) {
  vessora::testing::TempFolder folder;
  vessora::testing::ToolBox tools(folder / "tools", {"pkexec"});
  const std::string pkexec = tools.path("pkexec").string();
  // The leading argument shows that the prompt's own options stay ahead of the installer's path.
  const PrivilegedInstaller installer({pkexec, "--disable-internal-agent"}, "/opt/VessoraVPN.app/installer");
  const std::string versions = R"({"identifier":"io.vessora.main.hive","shortVersion":"2.1.2","bundleVersion":"7"})";
  // A set "expected" means success with those versions, a set "refusal" a specific authorization
  // error; a row with neither must fail with PrivilegedInstallError.
  struct Row {
    int status;
    std::string output, error;
    std::optional<HelperVersions> expected;
    std::optional<AuthorizationError> refusal;
  };
  const Row rows[] = {
      {0, versions + "\n", "", HelperVersions{"io.vessora.main.hive", "2.1.2", "7"}, std::nullopt},
      {126, "", "", std::nullopt, AuthorizationError::canceled},
      {127, "", "Error executing command as another user: Not authorized", std::nullopt, AuthorizationError::denied},
      // The installer's own refusal, and answers that are not its versions.
      {1, "", "the application must be installed root-owned", std::nullopt, std::nullopt},
      {0, "not json", "", std::nullopt, std::nullopt},
      {0, R"({"identifier":"io.vessora.main.uninstaller"})", "", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // Scripted anew for each row, and the calls cleared, so the comparison below sees one command
    // only.
    tools.script({{{"pkexec"}, row.output, row.error, row.status}});
    tools.clearCalls();
    auto answer = installer.install("io.vessora.main.hive");
    EXPECT_EQ(tools.commandLines(), (std::vector<std::vector<std::string>>{
                                        {pkexec, "--disable-internal-agent", "/opt/VessoraVPN.app/installer",
                                         "install", "io.vessora.main.hive"}}));
    if (row.expected) {
      ASSERT_TRUE(answer.isSuccess()) << answer.error().description();
      EXPECT_EQ(*answer, *row.expected);
    } else if (row.refusal) {
      ASSERT_TRUE(answer.isFailure());
      EXPECT_TRUE(answer.error().is(*row.refusal));
    } else {
      // Reached by three rows: status 1, output that is not JSON, and valid JSON that names
      // another helper.
      ASSERT_TRUE(answer.isFailure());
      EXPECT_TRUE(answer.error().is<PrivilegedInstallError>());
    }
  }
  // A missing prompt program is named on standard error for the person.
  ::testing::internal::CaptureStderr();
  // The access check fails first, so the installer path /x is never used.
  auto missing = PrivilegedInstaller({(folder / "missing").string()}, "/x").install("io.vessora.main.hive");
  const std::string told = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(missing.isFailure());
  EXPECT_TRUE(missing.error().is(AuthorizationError::unavailable));
  EXPECT_NE(told.find((folder / "missing").string() + " is missing"), std::string::npos) << told;
}

}  // namespace
}  // namespace vessora::system
