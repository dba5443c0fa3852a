#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vessora::pf {

// The packet-filter control commands our helper runs, on nftables:
//   -e, -d            enable, disable the filter
//   -f FILE, -n -f FILE  load (or only check) a rule file
//   -F all            flush every rule, leaving enabled as it is
//   -s info, -s rules show the status, the loaded rules
// Writes what the command prints; the exit status is returned. A refused
// command writes one line to `error` and changes nothing.
int runPfctl(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& error);

}  // namespace vessora::pf
