#pragma once

namespace vessora {

// Tells the login-item launcher, when one runs in this login, that the
// application has started, so it ends.
void tellLauncherApplicationStarted();
// Begins asking the session bus whether the launcher runs, on a thread of
// its own: the next tellLauncherApplicationStarted goes by that answer
// rather than asking then, on a connection of its own, while the launch
// waits for the bus's three answers.
void askWhetherLauncherRuns();

}  // namespace vessora
