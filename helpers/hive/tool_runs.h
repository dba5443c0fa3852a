#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/command_runner.h"

namespace vessora::hive {

// Runs `program` once for each argument list, several at the same time,
// and waits for every run: answers that do not depend on each other then
// cost the slowest run instead of the sum. Each run waits on its own thread
// for its own program only, so no run ever waits for another's work; a few
// run at a time however many are asked for. The results come in the order
// of `argumentLists`.
std::vector<system::CommandResult> runTogether(const std::string& program,
                                               const std::vector<std::vector<std::string>>& argumentLists,
                                               std::optional<std::chrono::milliseconds> limit);

}  // namespace vessora::hive
