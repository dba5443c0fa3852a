#include "platform/system/user_directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vessora::system {

namespace {

std::optional<std::filesystem::path> home() {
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

}  // namespace

bool createDirectories(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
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
  }
  if (!folder || !createDirectories(*folder)) return std::nullopt;
  return folder;
}

}  // namespace vessora::system
