#pragma once

#include <filesystem>
#include <string_view>

#include "platform/system/distributed_notification_center.h"

namespace vessora::system {

// What the application and its login-item launcher agree on. Both programs
// link this one definition, so the notification the application posts is
// the very one the launcher observes.

// The application, once started, tells a launcher that is still running
// that it can end.
extern const DistributedNotification kApplicationStartedNotification;

inline constexpr std::string_view kLauncherIdentifier = "io.vessora.main.launcher";
// The application's identifier. Each program owns its identifier as a name
// on the session bus while it runs, so either finds the other by name.
inline constexpr std::string_view kApplicationIdentifier = "io.vessora.main";

// The launcher's program inside the application's bundle, where the
// application registers it as its login item from.
std::filesystem::path launcherExecutable(const std::filesystem::path& applicationBundle);
// The application's program for the launcher bundle inside it.
std::filesystem::path applicationExecutable(const std::filesystem::path& launcherBundle);

}  // namespace vessora::system
