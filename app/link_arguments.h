#pragma once

#include <string>
#include <vector>

namespace vessora {

// The links the program was started with (every argument after its name),
// wiped from the argument memory once copied: a sign-in link carries the
// person's credentials, and the arguments stay readable by other local users
// in /proc/PID/cmdline for the life of the process.
std::vector<std::string> takeLinkArguments(int argc, char** argv);

}  // namespace vessora
