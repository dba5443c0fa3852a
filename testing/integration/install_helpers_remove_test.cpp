// scripts/install-helpers --remove in a person's home: what the installed
// copy registered there goes, and what held only that; the person's data and
// other programs' entries stay. The home is a folder of the test's, seen as
// root's home in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/base/file_contents.h"
#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"

namespace vessora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files, and folders with nothing in them (marked with a final "/").
std::set<std::string> leavesBelow(const fs::path& root) {
  std::set<std::string> leaves;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (!entry.is_directory()) leaves.insert(name);
    else if (fs::is_empty(entry.path())) leaves.insert(name + "/");
  }
  return leaves;
}

TEST(InstallHelpersRemoveTest, TakesOutWhatTheInstalledCopyRegisteredInTheHomeAndNothingOfThePersons) {
  if (::geteuid() != 0) GTEST_SKIP() << "removes as root, in a mount namespace of its own";
  const passwd* root = ::getpwuid(0);
  ASSERT_NE(root, nullptr);
  const TempFolder temp;
  const fs::path bundle = temp / "opt/VessoraVPN.app";
  const std::string program = (bundle / "Contents/MacOS/VessoraVPN").string();
  const std::string launcher = (bundle / "Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher").string();
  const auto loginItem = [](const std::string& executable, bool marked) {
    return "[Desktop Entry]\nType=Application\nName=VessoraVPN\nExec=" + executable + "\n" +
           (marked ? "X-Vessora-Login-Item=io.vessora.main.launcher\n" : "");
  };
  const std::string autostart = ".config/autostart/io.vessora.main.launcher.desktop";
  const std::string handler = ".local/share/applications/vessoravpn.desktop";
  const std::string ourDefault = "x-scheme-handler/vessoravpn=vessoravpn.desktop\n";
  const std::map<std::string, std::string> data = {{".config/VessoraVPN/preferences.json", "{}"},
                                                   {".cache/VessoraVPN/client.ovpn", "client"},
                                                   {".local/share/keyrings/login.keyring", "items"}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;
    // Besides the data, which always stays.
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"ours",
       {{autostart, loginItem(launcher, true)},
        {handler, "[Desktop Entry]\nExec=\"" + program + "\" %u\n"},
        {".config/mimeapps.list", "[Default Applications]\n" + ourDefault + "\n[Added Associations]\n"}},
       {}},
      {"others",
       {{autostart, loginItem("/elsewhere/VessoraVPN.app/Contents/Library/LoginItems/Launcher.app/Contents/MacOS/Launcher",
                              true)},
        {handler, "[Desktop Entry]\nExec=\"" + program + "\" %u\n"},
        {".local/share/applications/other.desktop", "[Desktop Entry]\n"},
        {".config/mimeapps.list", "[Default Applications]\ntext/html=other.desktop\n" + ourDefault}},
       {autostart, ".local/share/applications/other.desktop", ".config/mimeapps.list"}},
      {"unmarked", {{autostart, loginItem(launcher, false)}}, {autostart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = temp / c.name;
    fs::create_directories(bundle / "Contents/MacOS");
    for (const auto* files : {&data, &c.before}) {
      for (const auto& [name, content] : *files) {
        fs::create_directories((home / name).parent_path());
        std::ofstream(home / name) << content;
      }
    }
    // Root's home is the test's folder only inside the namespace; without
    // SUDO_UID no other user's home is visited.
    const auto removed = system::runCommand(
        "/usr/bin/unshare",
        {"--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount --bind \"$0\" \"$1\" && exec env -u SUDO_UID \"$2\" --remove --prefix \"$3\"", home.string(),
         root->pw_dir, VESSORA_INSTALL_HELPERS, (temp / "opt").string()},
        60s);
    ASSERT_EQ(removed.status, 0) << removed.error;
    EXPECT_FALSE(fs::exists(bundle));
    std::set<std::string> expected = c.left;
    for (const auto& [name, content] : data) expected.insert(name);
    EXPECT_EQ(leavesBelow(home), expected);
  }
  // Another program's defaults keep theirs and lose only ours.
  EXPECT_EQ(fileContents(temp / "others/.config/mimeapps.list"), "[Default Applications]\ntext/html=other.desktop\n");
}

}  // namespace
}  // namespace vessora::testing
