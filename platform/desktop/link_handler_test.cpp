/*
 * Checks the texts LinkHandler builds for its two files, and then what install does with them on
 * disk. The first test compares the Exec lines for a table of program paths and sees unusable
 * paths refused. The second runs install against a temporary data folder and a scripted xdg-mime;
 * its steps build on one another, each starting from the files and the call count the one before
 * left.
 */
#include "platform/desktop/link_handler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::desktop {
namespace {

using vessora::testing::TempFolder;
using vessora::testing::ToolBox;

// Returns the whole "key=value" line without its line breaks, or nothing when the key is missing.
// The search starts with a line break, so a key matches at the start of a line and not inside a
// value: in "[A]\nName=x\n" the break is at 3 and the next at 10, which gives the 6 characters of
// "Name=x".
std::string line(const std::string& text, const std::string& key) {
  const auto at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(LinkHandlerTest, TheProgramGoesInTheEntryAndTheServiceAsOneArgumentAndOnlyTheEntryTakesALink) {
  const LinkHandler handler;
  struct Case {
    const char* program;
    const char* entryExec;
    const char* serviceExec;
  };
  // In the last case a backslash is doubled twice, once for the quotes and once for the key file,
  // so one in the path becomes four. A double quote gets one backslash from the first step, which
  // the second doubles.
  const Case cases[] = {
      // Quoted only where the rules reserve a character: a reader that
      // splits the line at its spaces finds the program by this name.
      {"/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN", "Exec=/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN %u",
       "Exec=/opt/VessoraVPN.app/Contents/MacOS/VessoraVPN"},
      {"/opt/100%/Vessora-VPN_2.0/+x", "Exec=/opt/100%%/Vessora-VPN_2.0/+x %u", "Exec=/opt/100%/Vessora-VPN_2.0/+x"},
      {"/home/a b/VessoraVPN", R"(Exec="/home/a b/VessoraVPN" %u)", R"(Exec="/home/a b/VessoraVPN")"},
      {"/home/o'n~(1)/V", R"(Exec="/home/o'n~(1)/V" %u)", R"(Exec="/home/o'n~(1)/V")"},
      {"/x/\"q\"/$HOME/`id`/100%/b\\s", R"(Exec="/x/\\"q\\"/\\$HOME/\\`id\\`/100%%/b\\\\s" %u)",
       R"(Exec="/x/\\"q\\"/\\$HOME/\\`id\\`/100%/b\\\\s")"},
  };
  for (const auto& [program, entryExec, serviceExec] : cases) {
    auto entry = handler.entryFor(program);
    auto service = handler.serviceFor(program);
    ASSERT_TRUE(entry && service) << program;
    EXPECT_EQ(line(*entry, "Exec"), entryExec);
    EXPECT_EQ(line(*entry, "DBusActivatable"), "DBusActivatable=true");
    EXPECT_EQ(line(*entry, "MimeType"), "MimeType=x-scheme-handler/vessoravpn;");
    // Found at 0 means the text starts with the group header; line() could not see it, as no line
    // break comes before it.
    EXPECT_EQ(service->rfind("[D-BUS Service]\n", 0), 0u) << *service;
    EXPECT_EQ(line(*service, "Name"), "Name=io.vessora.main");
    EXPECT_EQ(line(*service, "Exec"), serviceExec);
  }
  // A relative path, a line feed and a carriage return: either control character could end the
  // Exec line and begin another key.
  for (const char* refused : {"VessoraVPN", "/opt/x\nExec=/bin/sh", "/opt/x\rTerminal=true"}) {
    for (const auto& text : {handler.entryFor(refused), handler.serviceFor(refused)}) {
      ASSERT_FALSE(text) << refused;
      EXPECT_TRUE(text.error().is(LinkHandlerError::unsafeProgramPath));
    }
  }
}

TEST(LinkHandlerTest, InstallsEntryAndServiceAndRegistersTheEntryOnlyWhenItIsNewOrChanged) {
  TempFolder folder;
  ToolBox tools(folder / "tools", {"xdg-mime"});
  LinkHandler handler;
  handler.xdgMime = tools.path("xdg-mime");
  handler.dataHome = folder / "data";
  const auto entry = folder / "data" / "applications" / "io.vessora.main.desktop";
  const auto service = folder / "data" / "dbus-1" / "services" / "io.vessora.main.service";
  const auto former = folder / "data" / "applications" / "vessoravpn.desktop";
  const std::vector<std::string> registration = {"default", "io.vessora.main.desktop", "x-scheme-handler/vessoravpn"};
  std::filesystem::create_directories(former.parent_path());
  // An entry under the former name, which install has to remove.
  std::ofstream(former) << "[Desktop Entry]\nExec=\"/opt/old/VessoraVPN\" %u\n";

  ASSERT_TRUE(handler.install("/opt/one/VessoraVPN"));
  EXPECT_EQ(fileContents(entry).value_or(""), *handler.entryFor("/opt/one/VessoraVPN"));
  EXPECT_EQ(fileContents(service).value_or(""), *handler.serviceFor("/opt/one/VessoraVPN"));
  EXPECT_EQ(vessora::testing::modeOf(entry), 0644u);
  EXPECT_EQ(vessora::testing::modeOf(service), 0644u);
  EXPECT_FALSE(std::filesystem::exists(former)) << "the entry that took links as arguments stays";
  ASSERT_EQ(tools.calls().size(), 1u);
  EXPECT_EQ(tools.calls()[0].arguments, registration);

  // The entry still matches here, so this holds only while install looks at the service before it
  // returns early for an unchanged entry.
  std::filesystem::remove(service);
  ASSERT_TRUE(handler.install("/opt/one/VessoraVPN"));
  EXPECT_TRUE(std::filesystem::exists(service)) << "a lost service is written again";
  EXPECT_EQ(tools.calls().size(), 1u) << "the entry did not change";

  // xdg-mime now fails. The entry for the new path is written first and taken away again, which is
  // what makes the next install register once more.
  tools.script({{.match = {"xdg-mime", "default"}, .status = 3}});
  auto failed = handler.install("/opt/two/VessoraVPN");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(LinkHandlerError::registrationFailed));
  EXPECT_EQ(tools.calls().size(), 2u);
  tools.script({});
  ASSERT_TRUE(handler.install("/opt/two/VessoraVPN"));
  EXPECT_EQ(tools.calls().size(), 3u) << "a failed registration is tried again";
  EXPECT_EQ(fileContents(service).value_or(""), *handler.serviceFor("/opt/two/VessoraVPN"));
}

}  // namespace
}  // namespace vessora::desktop
