#pragma once

#include <filesystem>
#include <optional>

namespace vessora::system {

// The per-user folders the application keeps its files in, after the XDG
// base-directory rules: Application Support is the data home, Caches the
// cache home, and the configuration home holds the user defaults.
// Documents is the desktop's documents folder, where the person keeps what
// they save: named in "user-dirs.dirs" of the configuration home (in the
// person's language, "Dokumente" say), else "Documents" in the home.
enum class UserDirectory { applicationSupport, caches, configuration, documents };

// The folder, created (with any missing parents, owner-only) when it does not
// exist yet; absent when there is no home to put it in or it cannot be made.
std::optional<std::filesystem::path> userDirectory(UserDirectory directory);

// Makes every missing folder of `path` with `mode`; true when `path` is a
// folder afterwards.
bool createDirectories(const std::filesystem::path& path, unsigned mode = 0700);

}  // namespace vessora::system
