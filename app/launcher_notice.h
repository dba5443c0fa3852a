#pragma once

namespace vessora {

// Tells the login-item launcher, when one runs in this login, that the
// application has started, so it ends.
void tellLauncherApplicationStarted();

}  // namespace vessora
