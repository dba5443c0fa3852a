#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "helpers/hive/open_vpn_record.h"

namespace vessora::hive {

// Of `candidates`, the processes a hive before this one started and left
// running when it was killed. Naming that hive's files is not enough: any
// user starts set-uid programs (su, passwd, even sudo) with arguments and an
// environment of their own choosing, and an administrator runs what they
// like. So a process counts only when all of these hold:
// - root's in its real, effective and saved ids (a set-uid program keeps
//   its user's real id);
// - it runs one of `programs`, the sudo and tunnel programs a hive starts;
// - the system took it over when its hive went: its parent is the first
//   process or one above this process (the kernel hands an orphan to the
//   nearest subreaper above the parent that died, and a hive's successor
//   runs under the same), or is itself a process found here, as OpenVPN
//   below sudo is.
std::vector<ProcessStart> startedByAnEarlierHive(const std::vector<pid_t>& candidates,
                                                 const std::vector<std::filesystem::path>& programs);

}  // namespace vessora::hive
