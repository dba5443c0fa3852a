#pragma once

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vessora::testing {

// A folder of recording stand-in tools (see recording_tool.cpp) for one
// test: each tool is a link to the recording program under the tool's name.
class ToolBox {
 public:
  struct Rule {
    std::vector<std::string> match;
    std::string output;
    std::string error;
    int status = 0;
    bool untilSignal = false;
    // The signals that end an `untilSignal` run; others are held pending.
    std::vector<int> stopSignals = {SIGINT, SIGTERM};
    // With n > 0, the tool quotes the first line of the file its n-th
    // argument names on standard error.
    int echoFile = 0;
  };
  // One recorded event: a call's tool and arguments, or a signal it got.
  struct Call {
    std::string tool;
    std::vector<std::string> arguments;
    int signal = 0;
    int pid = 0;
  };

  // Tools are links to the recording program, or copies of it where a test
  // needs a real file (a program that must not be a link).
  enum class Install { link, copy };
  ToolBox(std::filesystem::path folder, const std::vector<std::string>& tools, Install install = Install::link);

  std::filesystem::path path(const std::string& tool) const { return folder_ / tool; }
  const std::filesystem::path& folder() const { return folder_; }
  void script(const std::vector<Rule>& rules) const;
  std::vector<Call> calls() const;
  // Every command line the runner started, tool path first (a program run
  // by the sudo stand-in is part of the sudo line, not a line of its own).
  std::vector<std::vector<std::string>> commandLines() const;
  void clearCalls() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace vessora::testing
