#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace vessora::system {

// A program the desktop starts when the user logs in, kept as an XDG
// autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
struct LoginItem {
  // Letters, digits, '.', '-' and '_', not starting with '.'.
  std::string identifier;
  // What desktops show in their list of start-up programs.
  std::string name;
  std::filesystem::path executable;
};

enum class LoginItemError {
  invalidItem,
  noConfigurationFolder,
  // The entry file exists but was not written by us (another program's, a
  // link, or not readable as one of ours); it is left as it is.
  foreignEntry,
  cannotWrite,
};
std::string describe(LoginItemError error);

// The text of the entry for `item`; absent when the item cannot be written.
std::optional<std::string> autostartEntry(const LoginItem& item);

// Writes the item's entry (replacing one of ours).
Result<Void> registerLoginItem(const LoginItem& item);
// Removes the entry of ours for `identifier`; nothing to remove is success.
Result<Void> unregisterLoginItem(const std::string& identifier);

}  // namespace vessora::system
