#pragma once

#include <string>
#include <vector>

namespace vessora {

// A sign-in link carries the person's credentials, and the arguments stay
// readable by every local user in /proc/PID/cmdline until they are wiped.

// Copies the arguments after the program's name aside and wipes them. Meant
// for the program's pre-initialisation array, which the loader runs before
// the initializers of every library and of the program itself.
void setLinkArgumentsAside(int argc, char** argv, char** environment);

// The links the program was started with (every argument after its name):
// those set aside, or, when that could not run, the arguments themselves,
// wiped now.
std::vector<std::string> takeLinkArguments(int argc, char** argv);

}  // namespace vessora
