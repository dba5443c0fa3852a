#include "platform/networksetup/resolver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/descriptor.h"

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

namespace {

ResolverFileError failure(const std::filesystem::path& path, int error) {
  return ResolverFileError{"cannot write " + path.string() + ": " + std::strerror(error)};
}

}  // namespace

Result<Void> ResolverFile::rewriteInPlace(const std::filesystem::path& file, const std::string& contents) const {
  const int inPlace = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (inPlace < 0) return failure(path_, errno);
  // Overwritten first and cut to length after, so a failing write leaves
  // the file no shorter than the new text's written part and the old tail.
  bool ok = writeAll(inPlace, contents) && ::ftruncate(inPlace, static_cast<off_t>(contents.size())) == 0;
  ok = ::fsync(inPlace) == 0 && ok;
  const int error = errno;
  ok = ::close(inPlace) == 0 && ok;
  if (!ok) return failure(path_, error);
  return Void{};
}

Result<Void> ResolverFile::write(const std::string& contents) const {
  const auto file = target();
  struct stat info {};
  const mode_t mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  // The new text is written whole beside the file first. Only when that
  // worked and the rename alone is refused (the file is a mount point of
  // its own) is the file rewritten in place: by then the text has fitted
  // once, and a full disk never gets to cut the user's file.
  std::string temporary = file.string() + ".vessora-partial-" + std::to_string(::getpid()) + "-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  // A read-only folder around a writable file: the file is a mount point of
  // its own (as a hardened service sees it) and can only be rewritten.
  if (fd < 0 && errno == EROFS) return rewriteInPlace(file, contents);
  if (fd < 0) return failure(path_, errno);
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return failure(path_, written ? errno : writeError);
  }
  if (::rename(temporary.c_str(), file.c_str()) == 0) return Void{};
  const int renameError = errno;
  ::unlink(temporary.c_str());
  if (renameError != EBUSY && renameError != EXDEV) return failure(path_, renameError);
  return rewriteInPlace(file, contents);
}

}  // namespace vessora::netsetup
