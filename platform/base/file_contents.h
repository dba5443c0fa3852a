#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vessora {

// Every byte of `file`, read in large blocks; nullopt when it cannot be opened
// or a read fails (a directory among them). The size the file reports is only
// a first guess: /proc files report none, and a log may grow as we read.
std::optional<std::string> fileContents(const std::filesystem::path& file);

}  // namespace vessora
