#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace vessora::desktop {

enum class LinkHandlerError { unsafeProgramPath, noDataFolder, writeFailed, registrationFailed };
std::string describe(LinkHandlerError error);

// Makes the program the desktop's handler for links of its own scheme: a
// desktop entry in the user's applications folder with the scheme's MIME
// type, written atomically and set as the default with xdg-mime when it is
// new or changed. A link opened anywhere then starts the program with the
// link as its argument; a running instance takes it over from there.
struct LinkHandler {
  std::string scheme = "vessoravpn";
  std::string entryName = "vessoravpn.desktop";
  std::string applicationName = "VessoraVPN";
  std::string xdgMime = "/usr/bin/xdg-mime";
  // The applications folder; none: the one under the XDG data home.
  std::optional<std::filesystem::path> applications;

  // The entry's text for `program` (an absolute path); refused for a path
  // the entry could not carry as one argument.
  Result<std::string> entryFor(const std::filesystem::path& program) const;
  Result<Void> install(const std::filesystem::path& program) const;
};

}  // namespace vessora::desktop
