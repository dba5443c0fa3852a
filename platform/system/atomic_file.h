#pragma once

#include <filesystem>
#include <string_view>

namespace vessora::system {

// Replaces `file` with `contents` so that readers see the old or the new
// file, never a part of one. The new file has `mode` from the moment it
// exists.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, unsigned mode = 0600);

}  // namespace vessora::system
