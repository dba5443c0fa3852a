#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace vessora::system {

// The processes of user `uid` that run `executable`, found by the program
// each one runs, so a copy of the same program in another bundle does not
// count. Processes that have ended but are not yet reaped do not count.
std::vector<pid_t> runningProcesses(const std::filesystem::path& executable, uid_t uid);

}  // namespace vessora::system
