#include "testing/tools/tool_box.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace vessora::testing {

using nlohmann::json;

ToolBox::ToolBox(std::filesystem::path folder, const std::vector<std::string>& tools, Install install)
    : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  for (const std::string& tool : tools) {
    if (install == Install::link) {
      std::filesystem::create_symlink(VESSORA_RECORDING_TOOL, folder_ / tool);
    } else {
      std::filesystem::copy_file(VESSORA_RECORDING_TOOL, folder_ / tool);
    }
  }
}

// Replaces the earlier script as a whole. The tool takes the first rule that matches, so a rule
// for {"pfctl"} placed before one for {"pfctl", "-e"} hides it; an empty `match` fits every call.
void ToolBox::script(const std::vector<Rule>& rules) const {
  json list = json::array();
  for (const Rule& rule : rules) {
    list.push_back({{"match", rule.match},
                    {"stdout", rule.output},
                    {"stderr", rule.error},
                    {"status", rule.status},
                    {"untilSignal", rule.untilSignal},
                    {"stopSignals", rule.stopSignals},
                    {"echoFile", rule.echoFile}});
  }
  std::ofstream(folder_ / "script.json") << list.dump();
}

std::vector<ToolBox::Call> ToolBox::calls() const {
  std::vector<Call> calls;
  std::ifstream in(folder_ / "calls.log");
  for (std::string line; std::getline(in, line);) {
    json entry = json::parse(line, nullptr, false);
    // A line that is not complete JSON is skipped rather than ending the read.
    if (entry.is_discarded()) continue;
    Call call{entry["tool"].get<std::string>(), {}, 0, 0};
    if (entry.contains("arguments")) call.arguments = entry["arguments"].get<std::vector<std::string>>();
    if (entry.contains("signal")) call.signal = entry["signal"].get<int>();
    if (entry.contains("pid")) call.pid = entry["pid"].get<int>();
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::vector<std::string>> ToolBox::commandLines() const {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> lastSudoTarget;
  for (const Call& call : calls()) {
    // A signal entry belongs to a call already listed.
    if (call.signal != 0) continue;
    std::vector<std::string> line{path(call.tool).string()};
    line.insert(line.end(), call.arguments.begin(), call.arguments.end());
    // The program a sudo stand-in ran logs itself too; it is not a call of
    // the runner's.
    if (line == lastSudoTarget) {
      // Forgotten after one match, so that the same command run directly afterwards counts as a
      // call.
      lastSudoTarget.clear();
      continue;
    }
    // With tools in /box, sudo logs the arguments "/box/pfctl", "-e"; the pfctl entry that follows
    // is rebuilt as the same two words and skipped. Another call logged in between resets this,
    // and the target then gets a line of its own.
    lastSudoTarget = call.tool == "sudo" ? call.arguments : std::vector<std::string>{};
    lines.push_back(std::move(line));
  }
  return lines;
}

void ToolBox::clearCalls() const { std::filesystem::remove(folder_ / "calls.log"); }

}  // namespace vessora::testing
