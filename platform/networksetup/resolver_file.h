#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace vessora::netsetup {

struct ResolverFileError {
  std::string message;
  std::string description() const { return message; }
};

// The resolver configuration file; a symbolic link is followed so the
// link itself stays what it was.
class ResolverFile {
 public:
  explicit ResolverFile(std::filesystem::path path) : path_(std::move(path)) {}

  Result<std::string> read() const;
  // Replaced whole where the file can be renamed over; where it is a mount
  // point of its own (a namespace's or a container's), rewritten in place.
  Result<Void> write(const std::string& contents) const;

 private:
  std::filesystem::path target() const;
  Result<Void> rewriteInPlace(const std::filesystem::path& file, const std::string& contents) const;
  std::filesystem::path path_;
};

}  // namespace vessora::netsetup
