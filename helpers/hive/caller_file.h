#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/hive/hive_folder.h"
#include "platform/base/result.h"

namespace vessora::hive {

// Where a connected caller may hand the hive files: folders of its own (the
// application's cache folder, expanded for the caller's user).
// The caller's user and group are those its files are opened as.
struct CallerFolders {
  uid_t caller = 0;
  gid_t group = 0;
  std::vector<std::filesystem::path> folders;
};

enum class CallerFileError {
  // Not an absolute, plain path of a file directly inside one of the folders.
  outsideFolders,
  // A folder on the way is a link, or not a folder the caller or root owns.
  unsafeFolder,
  // A link, or not a regular file.
  notAFile,
  notCallers,
  writableByOthers,
  tooLarge,
  unreadable,
  refusedContent,
  cannotCopy,
};
std::string describe(CallerFileError error);

// Reads a file a caller named, as the caller: root passes no folder and
// opens no file the caller itself could not. Every folder on the way is
// opened from its parent's descriptor without following links, and the file
// is checked on the descriptor it is read from, so nothing the caller
// renames, links or swaps in between is read in its place.
Result<std::string> readCallerFile(std::string_view path, const CallerFolders& from, std::size_t limit);

// Reads a caller's file as above and keeps a copy in the hive's folder for
// root's tools to read; `admits`, when given, must accept the content.
Result<std::shared_ptr<const HiveFolder::Copy>> copyCallerFile(
    std::string_view path, const CallerFolders& from, const HiveFolder& into, std::size_t limit,
    const std::function<bool(std::string_view)>& admits = {});

}  // namespace vessora::hive
