#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::system {

// What a helper executable says about itself in the information property
// list it carries (an ELF section named ".info_plist"), the way the system
// checks a helper before it installs one.
struct HelperVersions {
  std::string identifier;
  std::string shortVersion;
  std::string bundleVersion;

  bool operator==(const HelperVersions&) const = default;
};

// The embedded versions of `executable`; none when it is not an ELF file,
// carries no such list, or the list lacks its identifier. Missing version
// strings read as "1.0" and "1", as the helper itself reports them.
std::optional<HelperVersions> readHelperVersions(const std::filesystem::path& executable);
// The same, from a program's bytes already read.
std::optional<HelperVersions> readHelperVersionsFromImage(std::string_view image);

}  // namespace vessora::system
