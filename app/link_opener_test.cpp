/*
 * Checks which links isOpenableLink accepts, then runs LinkOpener on a program from ToolBox and
 * reads back the arguments that program was called with.
 */
#include "app/link_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora {
namespace {

// The scheme matches in either case, and a leading dash is refused, as is a space or a newline
// anywhere.
TEST(LinkOpenerTest, OnlyWebMailAndOwnLinksAreOpenable) {
  const struct {
    const char* url;
    bool openable;
  } cases[] = {
      {"https://vessora.net/pricing?plan=1", true},
      {"HTTP://vessora.net", true},
      {"mailto:support@vessora.net", true},
      {"vessoravpn://customer", true},
      {"file:///etc/passwd", false},
      {"ssh://host", false},
      {"javascript:alert(1)", false},
      {"x-scheme-handler:run", false},
      {"https:evil", false},  // no authority
      {"-https://vessora.net", false},
      {"https://vessora.net/a b", false},
      {"https://vessora.net/\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableLink(c.url), c.openable) << c.url;
}

TEST(LinkOpenerTest, TheLinkIsOneArgumentOfTheOpenerAndRefusedLinksStartNothing) {
  testing::TempFolder folder;
  testing::ToolBox tools(folder.path(), {"opener"});
  LinkOpener opener({tools.path("opener").string(), "--"});
  EXPECT_FALSE(opener.open("file:///etc/passwd"));
  // A shell would split this at `;` and `&` and expand `${IFS}`.
  const std::string link = "https://vessora.net/x?a=1;touch${IFS}/tmp/owned&b='2'";
  ASSERT_TRUE(opener.open(link));
  // open returns once the program has started, so its call may be recorded later: look every 20
  // ms, for at most 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tools.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto calls = tools.calls();
  // One call in total also proves that the refused link started nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"--", link}));
}

}  // namespace
}  // namespace vessora
