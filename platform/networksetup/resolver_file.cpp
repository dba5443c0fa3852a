#include "platform/networksetup/resolver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/system/atomic_file.h"

namespace vessora::netsetup {

std::filesystem::path ResolverFile::target() const {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(path_, error);
  return error ? path_ : resolved;
}

Result<std::string> ResolverFile::read() const {
  std::ifstream file(target());
  if (!file) return ResolverFileError{"cannot read " + path_.string() + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Result<Void> ResolverFile::write(const std::string& contents) const {
  const auto file = target();
  struct stat info {};
  const mode_t mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  if (system::writeFileAtomically(file, contents, mode)) return Void{};
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ResolverFileError{"cannot write " + path_.string() + ": " + std::strerror(errno)};
  std::string_view rest = contents;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return ResolverFileError{"cannot write " + path_.string() + ": " + std::strerror(errno)};
  return Void{};
}

}  // namespace vessora::netsetup
