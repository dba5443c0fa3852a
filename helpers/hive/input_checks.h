#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intercomm/host_names.h"

namespace vessora::hive {

// Texts from the application end up as arguments of tools run as root. None
// may pass for an option or carry control characters.
bool isPlainArgument(std::string_view text);
using intercomm::isHostName;
// An IPv4 or IPv6 address, or "Empty" (the tool's word for no servers).
bool isDNSServer(std::string_view text);

// The path component of a URL string (percent-escapes decoded; a string
// without scheme is its own path), or none when the text is not a URL.
std::optional<std::string> urlPath(std::string_view text);

// A program root can run safely: canonical, regular, owned by root and not
// writable by group or others.
bool isRootOwnedProgram(const std::filesystem::path& program);

}  // namespace vessora::hive
