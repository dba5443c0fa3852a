/*
 * Keeps a file of allocated disk blocks beside the store file. Making and releasing both derive
 * its path from the store's, so they must be given the same store path to meet on one file.
 */
#include "foundation/store/store_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace vessora {

std::filesystem::path StoreReserve::fileFor(const std::filesystem::path& storeFile) {
  return storeFile.string() + "-reserve";
}

bool StoreReserve::make(const std::filesystem::path& storeFile) {
  const auto file = fileFor(storeFile);
  // O_NOFOLLOW makes the open fail on a symbolic link at this path; an existing file is opened
  // without being truncated, so its blocks remain.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat status {};
  // Counted in blocks the disk gave it, not in its length: a sparse file
  // would set nothing aside.
  const bool kept = ::fstat(fd, &status) == 0 && static_cast<std::size_t>(status.st_blocks) * 512 >= bytes;
  // The reserve is kept from 2048 blocks on, as 2048 * 512 is 1048576. posix_fallocate returns its
  // error number directly, so 0 is success.
  const bool made = kept || ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  if (!made) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return made;
}

bool StoreReserve::release(const std::filesystem::path& storeFile) {
  std::error_code error;
  // A missing file is no error to remove, which then returns false, so a second release reports
  // false.
  return std::filesystem::remove(fileFor(storeFile), error) && !error;
}

}  // namespace vessora
