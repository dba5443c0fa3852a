#include "testing/e2e/processes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/file_contents.h"

namespace vessora::testing {

namespace {

namespace fs = std::filesystem;

std::string networkOf(const fs::path& process) {
  std::error_code error;
  const auto target = fs::read_symlink(process / "ns/net", error);
  return error ? std::string() : target.string();
}

}  // namespace

std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read through the stream, not its buffer: a process that ends while
    // it is read fails the read, which the buffer would throw.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    found.push_back({.pid = std::atoi(name.c_str()),
                     .parent = std::atoi(line.c_str() + close + 4),
                     .state = line[close + 2],
                     .name = line.substr(open + 1, close - open - 1),
                     .network = networkOf(entry.path())});
  }
  return found;
}

std::vector<ProcessEntry> processesHere(const std::string& name) {
  const auto ours = networkOf("/proc/self");
  auto found = runningProcesses();
  std::erase_if(found, [&](const ProcessEntry& process) {
    return process.name != name || process.network.empty() || process.network != ours;
  });
  return found;
}

std::vector<int> programsHere(const std::string& fileName) {
  const auto ours = networkOf("/proc/self");
  std::vector<int> found;
  for (const auto& process : runningProcesses()) {
    if (process.network.empty() || process.network != ours) continue;
    const auto command = fileContents(fs::path("/proc") / std::to_string(process.pid) / "cmdline").value_or("");
    // Its program's path comes first, up to a zero byte.
    if (fs::path(command.c_str()).filename() == fileName) found.push_back(process.pid);
  }
  return found;
}

}  // namespace vessora::testing
