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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/file_contents.h"
#include "platform/desktop/link_handler.h"
#include "platform/system/command_runner.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/login_items.h"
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

// scripts/install-helpers --remove --prefix `prefix` with `home` as root's
// home: root's home is the test's folder only inside the namespace; without
// SUDO_UID no other user's home is visited.
system::CommandResult removeWithHome(const fs::path& home, const fs::path& prefix) {
  return system::runCommand("/usr/bin/unshare",
                            {"--mount", "--propagation", "private", "/bin/sh", "-c",
                             "mount --bind \"$0\" \"$1\" && exec env -u SUDO_UID \"$2\" --remove --prefix \"$3\"",
                             home.string(), ::getpwuid(0)->pw_dir, VESSORA_INSTALL_HELPERS, prefix.string()},
                            60s);
}

TEST(InstallHelpersRemoveTest, TakesOutWhatTheInstalledCopyRegisteredInTheHomeAndNothingOfThePersons) {
  if (::geteuid() != 0) GTEST_SKIP() << "removes as root, in a mount namespace of its own";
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
    const auto removed = removeWithHome(home, temp / "opt");
    ASSERT_EQ(removed.status, 0) << removed.error;
    EXPECT_FALSE(fs::exists(bundle));
    std::set<std::string> expected = c.left;
    for (const auto& [name, content] : data) expected.insert(name);
    EXPECT_EQ(leavesBelow(home), expected);
  }
  // Another program's defaults keep theirs and lose only ours.
  EXPECT_EQ(fileContents(temp / "others/.config/mimeapps.list"), "[Default Applications]\ntext/html=other.desktop\n");
}


// What the program itself writes for its links and for Start at Login, in a
// home the test's XDG variables point at, goes with --remove whatever the
// installed copy's path asks of the Exec line; a link then has no handler,
// as one of a scheme nobody knows. The removal says what it removed and
// what of the person's it kept.
TEST(InstallHelpersRemoveTest, WhatTheProgramWroteForItsLinksGoesAndALinkThenFindsNoHandler) {
  if (::geteuid() != 0) GTEST_SKIP() << "removes as root, in a mount namespace of its own";
  const TempFolder temp;
  const std::string rootHome = ::getpwuid(0)->pw_dir;
  const std::set<std::string> data = {".config/io.vessora.main/defaults.json", ".local/share/VessoraVPN/vsett.sql",
                                      ".cache/VessoraVPN/client.ovpn"};
  // Bare, quoted for a space, and escaped inside the quotes.
  for (const std::string prefix : {"opt/vessora", "opt/Vessora VPN", "opt/100%/$x\\y"}) {
    SCOPED_TRACE(prefix);
    const fs::path home = temp / "home";
    fs::remove_all(home);
    for (const std::string& name : data) {
      fs::create_directories((home / name).parent_path());
      std::ofstream(home / name) << "data";
    }
    const fs::path bundle = temp / prefix / "VessoraVPN.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(temp / "none");
    // The desktop the openers see: generic, no system-wide entries or lists.
    const std::vector<std::string> desktop = {
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CONFIG_DIRS=" + (temp / "none").string(),
        "XDG_DATA_DIRS=" + (temp / "none").string(), "XDG_CURRENT_DESKTOP=X-Generic"};
    {
      std::vector<std::unique_ptr<ScopedEnvironment>> environment;
      for (const std::string& variable : desktop) {
        const auto equals = variable.find('=');
        environment.push_back(
            std::make_unique<ScopedEnvironment>(variable.substr(0, equals), variable.substr(equals + 1)));
      }
      const auto handled = desktop::LinkHandler{}.install(bundle / "Contents/MacOS/VessoraVPN");
      ASSERT_TRUE(handled) << handled.error().description();
      const auto item = system::registerLoginItem(
          {std::string(system::kLauncherIdentifier), "VessoraVPN", system::launcherExecutable(bundle)});
      ASSERT_TRUE(item) << item.error().description();
    }
    // xdg-open where it knows no desktop, on a display: a handler it finds
    // it runs; with none it tries the browser, which here opens nothing.
    const auto open = [&](const std::string& link) {
      std::vector<std::string> arguments = {"-i", "PATH=/usr/bin:/bin", "DISPLAY=:99", "BROWSER=false"};
      arguments.insert(arguments.end(), desktop.begin(), desktop.end());
      arguments.insert(arguments.end(), {"/usr/bin/xdg-open", link});
      return system::runCommand("/usr/bin/env", arguments, 60s).status;
    };
    const auto unknown = open("vessoranobody://customer");
    ASSERT_NE(unknown, 0);
    ASSERT_NE(open("vessoravpn://customer"), unknown) << "the program's handler was not found before the removal";

    const auto removed = removeWithHome(home, temp / prefix);
    ASSERT_EQ(removed.status, 0) << removed.error;
    std::set<std::string> leaves;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (!entry.is_directory()) leaves.insert(fs::relative(entry.path(), home).string());
    }
    EXPECT_EQ(leaves, data) << removed.output;
    EXPECT_EQ(open("vessoravpn://customer"), unknown);
    for (const std::string& said :
         {"removed " + rootHome + "/.local/share/applications/io.vessora.main.desktop",
          "removed " + rootHome + "/.local/share/dbus-1/services/io.vessora.main.service",
          "removed the x-scheme-handler/vessoravpn default from " + rootHome + "/.config/mimeapps.list",
          "removed " + rootHome + "/.config/autostart/io.vessora.main.launcher.desktop",
          "kept " + rootHome + "/.config/io.vessora.main/defaults.json", "kept " + rootHome + "/.local/share/VessoraVPN",
          "kept " + rootHome + "/.cache/VessoraVPN", "removed " + bundle.string()}) {
      EXPECT_NE(removed.output.find("install-helpers: " + said), std::string::npos) << said << "\n" << removed.output;
    }
  }
}

}  // namespace
}  // namespace vessora::testing
