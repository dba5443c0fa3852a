#include "helpers/hive/tool_runs.h"

#include <algorithm>
#include <thread>

namespace vessora::hive {

namespace {
// A caller names as many services as it likes: root's programs start a few
// at a time.
constexpr std::size_t kMostAtOnce = 4;
}  // namespace

std::vector<system::CommandResult> runTogether(const std::string& program,
                                               const std::vector<std::vector<std::string>>& argumentLists,
                                               std::optional<std::chrono::milliseconds> limit) {
  std::vector<system::CommandResult> results(argumentLists.size());
  for (std::size_t first = 0; first < argumentLists.size(); first += kMostAtOnce) {
    const std::size_t end = std::min(argumentLists.size(), first + kMostAtOnce);
    std::vector<std::jthread> others;
    for (std::size_t i = first + 1; i < end; ++i) {
      others.emplace_back([&, i] { results[i] = system::runCommand(program, argumentLists[i], limit); });
    }
    // The first of each few runs here: one thread fewer to start.
    results[first] = system::runCommand(program, argumentLists[first], limit);
  }
  return results;
}

}  // namespace vessora::hive
