#include "platform/desktop/link_handler.h"

#include <gtest/gtest.h>

#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::desktop {
namespace {

using vessora::testing::TempFolder;
using vessora::testing::ToolBox;

std::string execLine(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  return entry.substr(at + 1, entry.find('\n', at + 1) - at - 1);
}

TEST(LinkHandlerTest, TheProgramGoesInTheEntryAsOneArgumentWhateverItsPathHolds) {
  const LinkHandler handler;
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN", R"(Exec="/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN" %u)"},
      {"/home/a b/VessoraVPN", R"(Exec="/home/a b/VessoraVPN" %u)"},
      {"/x/\"q\"/$HOME/`id`/100%/b\\s", R"(Exec="/x/\\"q\\"/\\$HOME/\\`id\\`/100%%/b\\\\s" %u)"},
  };
  for (const auto& [program, exec] : cases) {
    auto entry = handler.entryFor(program);
    ASSERT_TRUE(entry) << program;
    EXPECT_EQ(execLine(*entry), exec);
    EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/vessoravpn;\n"), std::string::npos);
  }
  for (const char* refused : {"VessoraVPN", "/opt/x\nExec=/bin/sh", "/opt/x\rTerminal=true"}) {
    auto entry = handler.entryFor(refused);
    ASSERT_FALSE(entry) << refused;
    EXPECT_TRUE(entry.error().is(LinkHandlerError::unsafeProgramPath));
  }
}

TEST(LinkHandlerTest, InstallsTheEntryAndRegistersItOnlyWhenItIsNewOrChanged) {
  TempFolder folder;
  ToolBox tools(folder / "tools", {"xdg-mime"});
  LinkHandler handler;
  handler.xdgMime = tools.path("xdg-mime");
  handler.applications = folder / "data" / "applications";
  const auto file = *handler.applications / "vessoravpn.desktop";
  const std::vector<std::string> registration = {"default", "vessoravpn.desktop", "x-scheme-handler/vessoravpn"};

  ASSERT_TRUE(handler.install("/opt/one/VessoraVPN"));
  EXPECT_EQ(fileContents(file).value_or(""), *handler.entryFor("/opt/one/VessoraVPN"));
  EXPECT_EQ(vessora::testing::modeOf(file), 0644u);
  ASSERT_EQ(tools.calls().size(), 1u);
  EXPECT_EQ(tools.calls()[0].arguments, registration);

  ASSERT_TRUE(handler.install("/opt/one/VessoraVPN"));
  EXPECT_EQ(tools.calls().size(), 1u) << "nothing changed";

  tools.script({{.match = {"xdg-mime", "default"}, .status = 3}});
  auto failed = handler.install("/opt/two/VessoraVPN");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(LinkHandlerError::registrationFailed));
  EXPECT_EQ(tools.calls().size(), 2u);
  tools.script({});
  ASSERT_TRUE(handler.install("/opt/two/VessoraVPN"));
  EXPECT_EQ(tools.calls().size(), 3u) << "a failed registration is tried again";
}

}  // namespace
}  // namespace vessora::desktop
