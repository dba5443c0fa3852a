/*
 * Runs the authorizer against a scripted prompt program and checks both its answer and the command
 * line it used. One test walks through exit statuses, the other covers prompts that cannot run.
 */
#include "platform/system/authorizer.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::system {
namespace {

TEST(AuthorizerTest, ThePromptsExitStatusDecides) {
  vessora::testing::TempFolder folder;
  vessora::testing::ToolBox tools(folder / "tools", {"prompt"});
  const std::string prompt = tools.path("prompt").string();
  struct Row {
    int status;
    // Empty when the status grants the right.
    std::optional<AuthorizationError> expected;
  };
  const Row rows[] = {{0, std::nullopt},
                      {126, AuthorizationError::canceled},
                      {127, AuthorizationError::denied},
                      {1, AuthorizationError::denied}};
  for (const Row& row : rows) {
    // Names the status in failure messages, since the rows share the same assertions.
    SCOPED_TRACE(row.status);
    tools.script({{{"prompt"}, "", "", row.status}});
    // Drops the previous row's call, so that the comparison below sees exactly one command line.
    tools.clearCalls();
    auto answer = Authorizer({prompt, "--agent"}).authorize("io.vessora.main.install-helper");
    if (row.expected) {
      ASSERT_TRUE(answer.isFailure());
      EXPECT_TRUE(answer.error().is(*row.expected));
    } else {
      ASSERT_TRUE(answer.isSuccess());
      EXPECT_EQ(answer->right, "io.vessora.main.install-helper");
    }
    // The right is the prompt's last argument.
    EXPECT_EQ(tools.commandLines(),
              (std::vector<std::vector<std::string>>{{prompt, "--agent", "io.vessora.main.install-helper"}}));
  }
}

TEST(AuthorizerTest, NoPromptMeansNoAuthorization) {
  vessora::testing::TempFolder folder;
  // The empty list is refused before anything runs; the missing program gets as far as runCommand
  // and comes back without a status.
  for (const auto& prompt : {std::vector<std::string>{}, std::vector<std::string>{(folder / "missing").string()}}) {
    auto answer = Authorizer(prompt).authorize("right");
    ASSERT_TRUE(answer.isFailure());
    EXPECT_TRUE(answer.error().is(AuthorizationError::unavailable));
  }
}

}  // namespace
}  // namespace vessora::system
