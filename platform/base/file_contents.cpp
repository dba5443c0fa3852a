#include "platform/base/file_contents.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/descriptor.h"

namespace vessora {

std::optional<std::string> fileContents(const std::filesystem::path& file) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  const std::size_t expected =
      ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  constexpr std::size_t kBlock = 64 * 1024;
  std::string contents;
  std::size_t filled = 0;
  for (;;) {
    // One byte past the reported size, so the read that meets the end
    // finds room and the string need not grow for it.
    if (filled == contents.size()) contents.resize(std::max({expected + 1, 2 * filled, kBlock}));
    const ssize_t n = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  contents.resize(filled);
  return contents;
}

}  // namespace vessora
