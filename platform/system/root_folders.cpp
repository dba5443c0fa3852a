/*
 * Opens, makes, reads and replaces files on paths that only root can change. One walk serves both
 * opening and making folders: it goes down from "/" by descriptor, and checks each folder before
 * looking up the next name in it. The file functions take such a folder's descriptor, so their
 * callers open the folder first and pass single names. Ownership and mode are judged on open
 * descriptors, not on paths, so what was checked is what gets used.
 */
#include "platform/system/root_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/descriptor.h"
#include "platform/base/uuid.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

RootFolderError refusal(const fs::path& path, const std::string& why) { return {path.string() + " " + why}; }

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Walks `path` from "/", making missing folders when `made` is given.
Result<Descriptor> walk(const fs::path& path, bool create, std::vector<fs::path>* made) {
  if (!path.is_absolute()) return refusal(path, "is not an absolute path");
  Descriptor folder(::open("/", kFolderFlags));
  fs::path reached = "/";
  if (!folder.valid() || !isRootControlled(folder.get())) return refusal(reached, "is not root's alone");
  // The path is normalised as text before anything is opened, so "/a/../b" is walked as "/b" and
  // "a" is not looked at. A trailing slash leaves an empty last component, which is skipped.
  for (const auto& component : path.lexically_normal().relative_path()) {
    if (component.empty()) continue;
    reached /= component;
    Descriptor next(::openat(folder.get(), component.c_str(), kFolderFlags));
    if (!next.valid() && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), component.c_str(), 0700) != 0 && errno != EEXIST) {
        return refusal(reached, std::string("cannot be made: ") + std::strerror(errno));
      }
      next.reset(::openat(folder.get(), component.c_str(), kFolderFlags));
      // Made 0700 and opened before anyone else can reach it; only now open
      // to all, whatever the umask.
      if (!next.valid() || ::fchown(next.get(), 0, 0) != 0 || ::fchmod(next.get(), 0755) != 0) {
        return refusal(reached, "cannot be given to root");
      }
      if (made) made->push_back(reached);
    }
    if (!next.valid()) {
      return refusal(reached, errno == ELOOP || errno == ENOTDIR ? "is a link or not a folder"
                                                                : std::string("cannot be opened: ") + std::strerror(errno));
    }
    if (!isRootControlled(next.get())) return refusal(reached, "belongs to another user or others can write to it");
    // The next name is looked up in the folder just checked, so renaming a folder higher up cannot
    // lead the walk elsewhere.
    folder = std::move(next);
  }
  return folder;
}

}  // namespace

bool isRootControlled(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || info.st_uid != 0) return false;
  // Mode 0755 has neither write bit and passes here. A folder with 01777 passes through the sticky
  // bit below, while one with 0777 or a file with 0666 fails. Group write counts even if the group
  // is root's.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

Result<Descriptor> openRootControlledFolder(const fs::path& path) { return walk(path, false, nullptr); }

Result<Descriptor> makeRootFolder(const fs::path& path, std::vector<fs::path>* made) { return walk(path, true, made); }

Result<std::string> readRootControlledFile(int folder, const std::string& name, std::size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the check
  // for a plain file then refuses.
  Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return refusal(name, std::string("cannot be opened: ") + std::strerror(errno));
  struct stat info{};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return refusal(name, "is not a plain file");
  // A file of root's with a second name elsewhere could be rewritten there.
  if (!isRootControlled(file.get()) || info.st_nlink != 1) {
    return refusal(name, "belongs to another user or others can write to it");
  }
  if (static_cast<std::size_t>(info.st_size) > limit) return refusal(name, "is too large");
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refusal(name, "cannot be read");
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // The size is checked again while reading, because the file may have grown since fstat.
    if (content.size() > limit) return refusal(name, "is too large");
  }
  return content;
}

bool writeFileAt(int folder, const std::string& name, std::string_view contents, unsigned mode) {
  // The partial file lies in the same folder as its target, so the rename stays within one file
  // system and replaces the name in one step.
  const std::string partial = "." + name + ".partial-" + UUID().string();
  const int fd = ::openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The owner is set before the mode, because a change of owner can clear set-id bits. The sync
  // comes before the rename, so a crash should not leave the name on content that was not yet
  // stored.
  bool written = ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
                 writeAll(fd, contents) && ::fsync(fd) == 0;
  // Close comes first in the expression, so the descriptor is closed after a failed write too.
  written = ::close(fd) == 0 && written;
  if (!written || ::renameat(folder, partial.c_str(), folder, name.c_str()) != 0) {
    ::unlinkat(folder, partial.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace vessora::system
