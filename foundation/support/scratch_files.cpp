/*
 * Hands out paths for short-lived files in an owner-only folder under the user's caches, and
 * creates and removes such files. The path functions go through privateCachesFolder, which makes
 * or checks the folder on each call and gives nothing when it cannot be made private. Naming a
 * file and creating it are separate steps, so creation itself refuses a path that has been taken
 * in between.
 */
#include "foundation/support/scratch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/support/launch_values.h"
#include "platform/base/uuid.h"
#include "platform/system/user_directories.h"

namespace vessora {

namespace {

// The folder may be left from an earlier run with looser modes; it is used
// only when it is a real folder of this user, and is tightened to 0700.
bool isPrivateFolder(const std::filesystem::path& folder) {
  // A folder that already exists is no failure here; the checks below decide whether it may be
  // used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat examines the entry itself, so a link to a folder fails S_ISDIR where stat would have
  // accepted it.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // The mask picks the group and other bits: 0755 leaves 0055 and needs the chmod, 0700 leaves 0
  // and does not.
  return (info.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::optional<std::filesystem::path> privateCachesFolder() {
  const auto caches = system::userDirectory(system::UserDirectory::caches);
  if (!caches) return std::nullopt;
  auto folder = *caches / bundleName();
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> uniqueCachesFileURL() {
  const auto folder = privateCachesFolder();
  if (!folder) return std::nullopt;
  const auto file = *folder / UUID().string();
  removeIfExists(file);
  return file;
}

std::optional<std::filesystem::path> uniqueCachesFileURL(std::string_view prefix) {
  const auto scratch = uniqueCachesFileURL();
  if (!scratch) return std::nullopt;
  return scratch->parent_path() / (std::string(prefix) + scratch->filename().string());
}

void removeCachesFiles(std::string_view prefix) {
  const auto folder = privateCachesFolder();
  if (!folder) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
    // A link is never followed.
    std::error_code kindError;
    const bool plainFile = entry.symlink_status(kindError).type() == std::filesystem::file_type::regular;
    if (plainFile && entry.path().filename().string().starts_with(prefix)) removeIfExists(entry.path());
  }
}

Result<Void> createScratchFile(const std::filesystem::path& file, std::string_view contents) {
  const auto failure = [](int code) { return ScratchFileError{std::error_code(code, std::generic_category())}; };
  // O_EXCL makes the existence check and the creation one step, so no other process can slip a
  // file in between them.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errno);
  int cause = 0;
  while (cause == 0 && !contents.empty()) {
    // A write may take only part of the data: when 4 of 10 bytes go out, the remaining 6 are
    // offered in the next round.
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cause = errno;
    if (n >= 0) contents.remove_prefix(static_cast<std::size_t>(n));
  }
  // A full disk may show only when the data is flushed at close.
  if (::close(fd) != 0 && cause == 0) cause = errno;
  if (cause == 0) return Void{};
  ::unlink(file.c_str());
  return failure(cause);
}

bool writeScratchFile(const std::filesystem::path& file, std::string_view contents) {
  return createScratchFile(file, contents).isSuccess();
}

void removeIfExists(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace vessora
