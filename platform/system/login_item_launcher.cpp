/*
 * Holds the paths and the notification that tie the application to its login-item launcher; the
 * two path functions walk the bundle layout in opposite directions, so a change in its nesting
 * depth must be made in both.
 */
#include "platform/system/login_item_launcher.h"

namespace vessora::system {

const DistributedNotification kApplicationStartedNotification{"Tamo4Launcher", std::string(kLauncherIdentifier)};

std::filesystem::path launcherExecutable(const std::filesystem::path& applicationBundle) {
  return applicationBundle / "Contents" / "Library" / "LoginItems" / "Launcher.app" / "Contents" / "MacOS" /
         "Launcher";
}

std::filesystem::path applicationExecutable(const std::filesystem::path& launcherBundle) {
  // Launcher.app sits in Contents/Library/LoginItems/ of the application.
  return launcherBundle.parent_path().parent_path().parent_path() / "MacOS" / "VessoraVPN";
}

}  // namespace vessora::system
