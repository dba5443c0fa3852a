#pragma once

#include <filesystem>

namespace vessora {

// Tells the login-item launcher of `applicationBundle`, when one runs for
// this user, that the application has started, so it ends.
void tellLauncherApplicationStarted(const std::filesystem::path& applicationBundle);

}  // namespace vessora
