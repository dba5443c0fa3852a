#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vessora::system {

// Replaces `file` with `contents` so that readers see the old or the new
// file, never a part of one. The new file has `mode` from the moment it
// exists.
//
// The new contents are written beside `file` first, under a name no user
// file would have: "<file>.vessora-partial-<writer's process id>-XXXXXX".
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, unsigned mode = 0600);

// Like writeFileAtomically, but never replaces anything at `file`, not even
// a link: `exists` leaves what is there untouched.
enum class NewFileWrite { written, exists, failed };
NewFileWrite writeNewFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    unsigned mode = 0600);

// Removes from `folder` (not below it) the partial files of
// writeFileAtomically whose writer died before renaming them. A writer that
// still runs may be about to rename its file, so its files stay; so does
// every file not named that way. Meant for the folders we write atomically,
// when the process that owns them starts.
void removeAbandonedPartialFiles(const std::filesystem::path& folder);

}  // namespace vessora::system
