/*
 * Resolves one of the user's folders from the environment and creates it before returning it. A
 * request goes to a variable with a fallback under the home, or for documents to the desktop's own
 * settings file, and the path found then passes through createDirectories. A folder that cannot be
 * resolved or made comes back as nullopt. Nothing is cached, so a changed variable takes effect at
 * the next call.
 */
#include "platform/system/user_directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vessora::system {

namespace {

std::optional<std::filesystem::path> home() {
  // An empty HOME counts as unset and falls through to the password entry of the real user id.
  if (const char* value = std::getenv("HOME"); value && *value) return std::filesystem::path(value);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

// The base-directory rules ignore relative paths in the variables.
std::optional<std::filesystem::path> base(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  auto root = home();
  if (!root) return std::nullopt;
  return *root / fallbackUnderHome;
}

// The documents folder as "user-dirs.dirs" names it: a shell assignment
// whose value is "$HOME/..." or an absolute path, the way the desktop's own
// tools write and read it.
std::optional<std::filesystem::path> documentsFolder() {
  const auto root = home();
  if (!root) return std::nullopt;
  std::optional<std::filesystem::path> folder;
  if (const auto config = base("XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
      constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
      // A line holding just the key passes both tests with its single quote. The length below then
      // wraps around, substr clips it to an empty value, and no branch takes it.
      if (!line.starts_with(key) || !line.ends_with('"')) continue;
      std::string_view value = std::string_view(line).substr(key.size(), line.size() - key.size() - 1);
      if (value == "$HOME") {
        // The loop goes on after a match, so the last usable assignment wins, as it would in a
        // shell.
        folder = *root;
      } else if (value.starts_with("$HOME/")) {
        // Dropping the six characters of "$HOME/" leaves a relative path; with its slash kept, the
        // right side would replace the home instead of extending it.
        folder = *root / value.substr(6);
      } else if (value.starts_with('/')) {
        folder = std::filesystem::path(value);
      }
    }
  }
  return folder ? folder : *root / "Documents";
}

}  // namespace

bool createDirectories(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b". Folders that exist answer EEXIST and keep the
    // mode they have.
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also the answer for a regular file, so only this check tells whether the last part
  // is a folder.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::filesystem::path> userDirectory(UserDirectory directory) {
  std::optional<std::filesystem::path> folder;
  switch (directory) {
    case UserDirectory::applicationSupport:
      folder = base("XDG_DATA_HOME", ".local/share");
      break;
    case UserDirectory::caches:
      folder = base("XDG_CACHE_HOME", ".cache");
      break;
    case UserDirectory::configuration:
      folder = base("XDG_CONFIG_HOME", ".config");
      break;
    case UserDirectory::documents:
      folder = documentsFolder();
      break;
  }
  if (!folder || !createDirectories(*folder)) return std::nullopt;
  return folder;
}

}  // namespace vessora::system
