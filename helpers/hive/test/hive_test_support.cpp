#include "helpers/hive/test/hive_test_support.h"

#include <unistd.h>

#include "helpers/hive/hive_info.h"

namespace vessora::hive {

std::vector<std::string> RecordingConsole::taken() {
  std::vector<std::string> all;
  while (auto line = lines.take(std::chrono::milliseconds(0))) all.push_back(*line);
  return all;
}

HivePartTest::HivePartTest()
    : tools_(folder_ / "tools", {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "systemctl", "rm"}),
      rulesFolder_(folder_ / "rules") {
  std::filesystem::create_directories(rulesFolder_);
  auto made = HiveFolder::make(folder_.path());
  if (made) hiveFolder_ = *made;
}

HiveEnvironment HivePartTest::environment() const {
  HiveEnvironment environment;
  for (const char* name : {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "systemctl", "rm"}) {
    *environment.tools.field(name) = tool(name);
  }
  // canonical needs the folder to exist, which the constructor sees to, and resolves links in the
  // temp path.
  environment.callerFolders = {::geteuid(), ::getegid(), {std::filesystem::canonical(rulesFolder_)}};
  environment.installed.serviceManager = "systemd";
  environment.folder = hiveFolder_;
  environment.infoPlist = infoPlist();
  // The lambda keeps `this`, so nothing may log through this environment after the test object is
  // gone.
  environment.log = [this](const std::string& line) { const_cast<HivePartTest*>(this)->log_.put(line); };
  return environment;
}

std::vector<std::vector<std::string>> HivePartTest::commands() {
  auto lines = tools_.commandLines();
  // Clearing here is what limits the next call to newer commands.
  tools_.clearCalls();
  const std::string prefix = tools_.folder().string() + "/";
  const std::string copies = hiveFolder_->path().string() + "/";
  for (auto& line : lines) {
    for (auto& word : line) {
      // A word such as "<tools folder>/pfctl" becomes "pfctl".
      if (word.rfind(prefix, 0) == 0) word = word.substr(prefix.size());
      if (word.rfind(copies, 0) == 0) word = "<copy>";
    }
  }
  return lines;
}

std::vector<std::string> HivePartTest::hiveFolderEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(hiveFolder_->path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace vessora::hive
