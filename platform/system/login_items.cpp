/*
 * Keeps login items as autostart entry files, one per identifier. Registering validates and
 * renders the item first, then finds the path, creates the folder, checks who owns an existing
 * entry, and writes last, so an invalid item leaves the disk as it was. Unregistering makes the
 * same ownership check before it deletes. The owner line that rendering puts in the entry is what
 * the check later looks for, so the two must stay in step.
 */
#include "platform/system/login_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/system/atomic_file.h"
#include "platform/system/user_directories.h"

namespace vessora::system {

namespace {

// Marks an entry as one of ours, so we never replace or remove an entry
// another program (or the user) put under the same name.
constexpr std::string_view kOwnerKey = "X-Vessora-Login-Item=";
constexpr std::string_view kGroup = "[Desktop Entry]";

bool hasControlCharacter(std::string_view text) {
  // iscntrl is undefined for negative values, which bytes of UTF-8 text can be where char is
  // signed.
  return std::any_of(text.begin(), text.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

bool isValidIdentifier(std::string_view identifier) {
  // With no '/' allowed and no leading '.', an identifier such as ../id cannot lead out of the
  // autostart folder.
  return !identifier.empty() && identifier.front() != '.' &&
         std::all_of(identifier.begin(), identifier.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
         });
}

// Desktop entries unescape a string value (where "\\" is one backslash)
// before they split Exec into arguments. An argument holding a reserved
// character is quoted, and inside the quotes '"', '`', '$' and '\' take a
// backslash. A literal '%' is written "%%"; field codes, that escape among
// them, are undefined inside quotes, so an argument is quoted only when it
// must be.
std::string execArgument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = argument.find_first_of(reserved) != std::string_view::npos;
  std::string written = quote ? "\"" : "";
  for (char c : argument) {
    // For example, /a$HOME becomes "/a\$HOME" here, and the second pass doubles the backslash to
    // give "/a\\$HOME".
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) written += '\\';
    if (c == '%') written += '%';
    written += c;
  }
  if (quote) written += '"';
  std::string escaped;
  for (char c : written) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Only backslashes need escaping here, because autostartEntry refuses names with control
// characters before it calls this.
std::string stringValue(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::filesystem::path> entryPath(const std::string& identifier) {
  const auto configuration = userDirectory(UserDirectory::configuration);
  if (!configuration) return std::nullopt;
  return *configuration / "autostart" / (identifier + ".desktop");
}

enum class Existing { none, ours, foreign };

Existing existingEntry(const std::filesystem::path& path, const std::string& identifier) {
  struct stat info {};
  // lstat looks at a link itself, so a link fails the regular-file test below even if its target
  // is ours. An error other than a missing file counts as foreign, which keeps the callers from
  // touching the entry.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Existing::none : Existing::foreign;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return Existing::foreign;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || line != kGroup) return Existing::foreign;
  const std::string owner = std::string(kOwnerKey) + identifier;
  while (std::getline(file, line)) {
    // The owner line counts only inside the first group; a new '[' header ends the search.
    if (!line.empty() && line.front() == '[') break;
    if (line == owner) return Existing::ours;
  }
  return Existing::foreign;
}

}  // namespace

std::string describe(LoginItemError error) {
  switch (error) {
    case LoginItemError::invalidItem:
      return "the login item cannot be written as an autostart entry";
    case LoginItemError::noConfigurationFolder:
      return "there is no configuration folder to keep autostart entries in";
    case LoginItemError::foreignEntry:
      return "an autostart entry of another program has the login item's name";
    case LoginItemError::cannotWrite:
      return "the autostart entry could not be written or removed";
  }
  return "login item error";
}

std::optional<std::string> autostartEntry(const LoginItem& item) {
  const std::string executable = item.executable.string();
  // A line break in the name or path would start a new line in the entry and could add keys of its
  // own.
  if (!isValidIdentifier(item.identifier) || item.name.empty() || hasControlCharacter(item.name) ||
      !item.executable.is_absolute() || hasControlCharacter(executable)) {
    return std::nullopt;
  }
  std::ostringstream entry;
  entry << kGroup << "\n"
        << "Type=Application\n"
        << "Name=" << stringValue(item.name) << "\n"
        << "Exec=" << execArgument(executable) << "\n"
        << kOwnerKey << item.identifier << "\n";
  return entry.str();
}

Result<Void> registerLoginItem(const LoginItem& item) {
  const auto entry = autostartEntry(item);
  if (!entry) return LoginItemError::invalidItem;
  const auto path = entryPath(item.identifier);
  if (!path) return LoginItemError::noConfigurationFolder;
  if (!createDirectories(path->parent_path())) return LoginItemError::cannotWrite;
  // Must come before the write, which would otherwise replace another program's file.
  if (existingEntry(*path, item.identifier) == Existing::foreign) return LoginItemError::foreignEntry;
  if (!writeFileAtomically(*path, *entry, 0600)) return LoginItemError::cannotWrite;
  return Void{};
}

Result<Void> unregisterLoginItem(const std::string& identifier) {
  if (!isValidIdentifier(identifier)) return LoginItemError::invalidItem;
  const auto path = entryPath(identifier);
  if (!path) return LoginItemError::noConfigurationFolder;
  switch (existingEntry(*path, identifier)) {
    case Existing::none:
      return Void{};
    case Existing::foreign:
      return LoginItemError::foreignEntry;
    case Existing::ours:
      // An entry that vanished after the check is already gone, which is the result asked for.
      if (::unlink(path->c_str()) != 0 && errno != ENOENT) return LoginItemError::cannotWrite;
      return Void{};
  }
  return Void{};
}

}  // namespace vessora::system
