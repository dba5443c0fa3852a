#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/result.h"

namespace vessora {

// Caches/<bundle name>/, made owner-only (0700); absent when there is no
// Caches folder or that folder is not a private folder of this user.
std::optional<std::filesystem::path> privateCachesFolder();
// A path for a new scratch file, named by a fresh UUID, in
// Caches/<bundle name>/. The folder is made owner-only (0700); the file is
// not created. Absent when there is no Caches folder or the application's
// folder in it is not a private folder of this user.
std::optional<std::filesystem::path> uniqueCachesFileURL();
// The same, its name led by `prefix`: a kind of file that outlives the run
// that wrote it (a crash, a kill) is known by it at the next start.
std::optional<std::filesystem::path> uniqueCachesFileURL(std::string_view prefix);
// Removes the plain files of that folder whose names begin with `prefix`;
// a link or a folder of such a name was not made here and stays.
void removeCachesFiles(std::string_view prefix);

// Why a scratch file could not be written: a full disk, a missing folder, ...
struct ScratchFileError {
  std::error_code code;
  std::string description() const { return "scratch file not written: " + code.message(); }
  friend bool operator==(const ScratchFileError&, const ScratchFileError&) = default;
};

// Creates the scratch file with `contents`, readable by its owner only
// (0600). Refuses a path where something already exists, so nothing placed
// there beforehand can be written through. A file that could not be written
// whole is removed.
Result<Void> createScratchFile(const std::filesystem::path& file, std::string_view contents);
bool writeScratchFile(const std::filesystem::path& file, std::string_view contents);

// Removes the file when it exists; errors are ignored.
void removeIfExists(const std::filesystem::path& file);

}  // namespace vessora
