#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/base/result.h"

namespace vessora::system {

// Why root will not use a path: the text names the path and the reason.
struct RootFolderError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const RootFolderError&) const = default;
};

// Whether only root can change what an open file or folder holds or which
// entries a folder has: owned by root, and writable by group or others only
// for a sticky folder (where no one else can rename or remove root's
// entries).
bool isRootControlled(int fd);

// Opens the folder `path` (absolute) from "/" one component at a time,
// never following a link, and only when every component is root-controlled;
// so nothing found through the descriptor can be swapped by another user.
Result<Descriptor> openRootControlledFolder(const std::filesystem::path& path);

// Opens the folder `path` (absolute) the same way, making each missing
// component as root's with mode 0755. An existing component owned by
// another user or writable by others refuses the whole path. The folders it
// made, outermost first, are appended to `made`.
Result<Descriptor> makeRootFolder(const std::filesystem::path& path, std::vector<std::filesystem::path>* made = nullptr);

// The whole content of the regular file `name` in `folder`, read from one
// descriptor that was checked to be root-controlled and not a link; none
// with a reason otherwise. Files over `limit` bytes are refused.
Result<std::string> readRootControlledFile(int folder, const std::string& name, std::size_t limit);

// Replaces `name` in `folder` with `contents` (mode `mode`, root's) through
// a fresh file renamed over it, so readers see the old or the new file.
bool writeFileAt(int folder, const std::string& name, std::string_view contents, unsigned mode);

}  // namespace vessora::system
