/*
 * Reads a small note through one descriptor, so the checks and the read concern the same file even
 * if the path is replaced in between.
 */
#include "helpers/hive/hive_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/descriptor.h"

namespace vessora::hive {

std::optional<std::string> readHiveNote(const std::filesystem::path& file, std::size_t maxSize) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  // One byte more than allowed tells a note that is too long.
  std::vector<char> buffer(maxSize + 1);
  ssize_t size;
  do {
    size = ::read(fd.get(), buffer.data(), buffer.size());
  } while (size < 0 && errno == EINTR);
  // With a maxSize of 64, a read of 65 bytes is refused and 64 is accepted; an empty file reads as
  // no note too.
  if (size <= 0 || static_cast<std::size_t>(size) > maxSize) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

}  // namespace vessora::hive
