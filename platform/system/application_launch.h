#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace vessora::system {

enum class LaunchError { cannotLaunch };
std::string describe(LaunchError error);

// Starts the application whose program is `executable` (an absolute path),
// with no arguments, as the desktop starts one: in a session of its own, so
// it outlives the caller and its terminal, with standard input from
// /dev/null. The caller never waits for it: it is reaped in the background.
Result<pid_t> launchApplication(const std::filesystem::path& executable);

}  // namespace vessora::system
