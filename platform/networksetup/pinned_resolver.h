#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::netsetup {

// The resolver configuration file while some network services have DNS
// servers set by hand. The file the system had before the first such
// change travels inside the managed file, commented out, so it comes back
// byte for byte when the last service is set back, even after a crash.
struct PinnedResolver {
  // The file as it was before our first change.
  std::string original;
  // Service name to its servers, in the order they were set.
  std::map<std::string, std::vector<std::string>> services;

  // The pinned state a file holds; none for a file we did not write.
  static std::optional<PinnedResolver> read(std::string_view file);
  // The file to write: the original when no service is pinned any more.
  std::string render() const;
};

}  // namespace vessora::netsetup
