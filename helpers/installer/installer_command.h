#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vessora::installer {

// Who started the installer and from where.
struct Caller {
  // This program, resolved; the bundle it lies in is the default bundle.
  std::filesystem::path program;
  // The user pkexec ran it for (its PKEXEC_UID); none when root ran it
  // directly.
  std::optional<uid_t> pkexecUser;
};

// The privileged installer's commands, run as root (through pkexec for the
// application's user):
//   authorize RIGHT                   succeeds when RIGHT is the install action
//   install LABEL [--bundle B] [--user UID]
//                                     installs the helper LABEL from the
//                                     bundle and prints its versions as JSON
//   remove [--bundle B]               stops and removes both helpers
//   update --build B --signature S    replaces the installed bundle with
//                                     the signed archive on standard input
//                                     (a sealed memory file), checked
//                                     against the bundle's own update key
//   supervise ...                     keeps one helper running (see
//                                     system::runSupervisor); root's alone,
//                                     never through pkexec
// Where the helpers go ("systemRoot", "socketRoot"), who may use them
// ("allowedGroup", and "application", the program they admit, by default
// the bundle's), what they are told ("helperSettings") and where systemd
// says it runs ("systemdMarker") come from the "helpers" section of the
// bundle's own settings file, which is root's like the bundle, never from the command
// line: whoever may run this through pkexec chooses only what root already
// chose. "--user" is taken only from root itself; through pkexec the
// allowed user is the one pkexec names.
int runInstallerCommand(const std::vector<std::string>& arguments, const Caller& caller);

}  // namespace vessora::installer
