#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/system/login_item_launcher.h"

namespace vessora::desktop {

enum class LinkHandlerError { unsafeProgramPath, noDataFolder, writeFailed, registrationFailed };
std::string describe(LinkHandlerError error);

// Makes the program the desktop's handler for links of its own scheme: a
// desktop entry in the user's applications folder with the scheme's MIME
// type, set as the default with xdg-mime when it is new or changed, and a
// bus service beside it. The entry says the program is started over the
// session bus, so a desktop hands a link to the running program (started
// by the bus, without arguments, when none runs) instead of putting it on
// a command line every local user can read. Its Exec line stays for
// desktops that do not start applications that way.
struct LinkHandler {
  std::string scheme = "vessoravpn";
  // The name the running program owns on the session bus: desktops take
  // the entry's name, less ".desktop", for it.
  std::string busName = std::string(system::kApplicationIdentifier);
  std::string applicationName = "VessoraVPN";
  std::string xdgMime = "/usr/bin/xdg-mime";
  // The user's data folder; none: the XDG data home.
  std::optional<std::filesystem::path> dataHome;

  std::string entryName() const { return busName + ".desktop"; }
  // The texts of the entry and of the bus service for `program` (an
  // absolute path); refused for a path they could not carry as one
  // argument.
  Result<std::string> entryFor(const std::filesystem::path& program) const;
  Result<std::string> serviceFor(const std::filesystem::path& program) const;
  Result<Void> install(const std::filesystem::path& program) const;
};

}  // namespace vessora::desktop
