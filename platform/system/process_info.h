#pragma once

#include <map>
#include <string>
#include <vector>

namespace vessora::system {

// What the running process was started with and runs on, read afresh on
// every call.
std::map<std::string, std::string> environment();
std::vector<std::string> arguments();
// A human-readable name and release of the operating system, for logs and
// the User-Agent; not meant to be parsed.
std::string operatingSystemVersionString();

}  // namespace vessora::system
