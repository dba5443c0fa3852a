/*
 * Points the code under test at named tools and a rules folder inside a temporary folder, all
 * handed over in one HiveEnvironment. The tools' calls are then read back through commands(),
 * which forgets them, so each call returns only what ran since the last.
 */
#include "helpers/hive/hive_test_support.h"

#include "helpers/hive/hive_info.h"

namespace vessora::hive {

std::vector<std::string> RecordingConsole::taken() {
  std::vector<std::string> all;
  while (auto line = lines.take(std::chrono::milliseconds(0))) all.push_back(*line);
  return all;
}

HivePartTest::HivePartTest()
    : tools_(folder_ / "tools", {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}),
      rulesFolder_(folder_ / "rules") {
  std::filesystem::create_directories(rulesFolder_);
}

HiveEnvironment HivePartTest::environment() const {
  HiveEnvironment environment;
  for (const char* name : {"sudo", "pfctl", "networksetup", "dscacheutil", "killall", "ifconfig", "launchctl", "rm"}) {
    *environment.tools.field(name) = tool(name);
  }
  environment.rulesFolders = {std::filesystem::canonical(rulesFolder_)};
  environment.temporaryFolder = folder_.path();
  environment.infoPlist = infoPlist();
  // Holds a bare pointer to the fixture, so nothing may log through this environment once the
  // fixture is gone.
  environment.log = [this](const std::string& line) { const_cast<HivePartTest*>(this)->log_.put(line); };
  return environment;
}

std::vector<std::vector<std::string>> HivePartTest::commands() {
  auto lines = tools_.commandLines();
  tools_.clearCalls();
  const std::string prefix = tools_.folder().string() + "/";
  for (auto& line : lines) {
    for (auto& word : line) {
      // Arguments are shortened too: a tool's full path passed to sudo reads as just "pfctl".
      if (word.rfind(prefix, 0) == 0) word = word.substr(prefix.size());
    }
  }
  return lines;
}

}  // namespace vessora::hive
