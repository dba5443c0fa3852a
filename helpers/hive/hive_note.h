#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vessora::hive {

// The whole text of a note the hive itself wrote: a regular file of its
// own user that nobody else may write, not reached through a link, and no
// longer than `maxSize`. Anything else was not written by the hive and
// reads as no note.
std::optional<std::string> readHiveNote(const std::filesystem::path& file, std::size_t maxSize);

}  // namespace vessora::hive
