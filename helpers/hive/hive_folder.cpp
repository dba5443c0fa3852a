#include "helpers/hive/hive_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "helpers/hive/earlier_hive_processes.h"
#include "platform/base/descriptor.h"
#include "platform/base/file_contents.h"
#include "platform/base/uuid.h"

namespace vessora::hive {

namespace {

// Only root may replace or rename what lies below a folder like this one.
bool isRootControlled(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

constexpr std::string_view kFolderPrefix = "io.vessora.main.hive.";

bool isFolderName(std::string_view name) {
  return name.rfind(kFolderPrefix, 0) == 0 && UUID::parse(name.substr(kFolderPrefix.size())).has_value();
}

// Removes the folders earlier runs made in `parent` and left behind when
// they were killed: root's, named as make() names them, holding files only,
// and no longer locked by a hive that runs.
void sweepEarlierFolders(int parent) {
  DIR* listing = ::fdopendir(::dup(parent));
  if (listing == nullptr) return;
  while (dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!isFolderName(name)) continue;
    Descriptor folder(::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info{};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != 0 ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    if (DIR* copies = ::fdopendir(::dup(folder.get()))) {
      while (dirent* copy = ::readdir(copies)) {
        if (std::string_view(copy->d_name) != "." && std::string_view(copy->d_name) != "..") {
          ::unlinkat(folder.get(), copy->d_name, 0);
        }
      }
      ::closedir(copies);
    }
    ::unlinkat(parent, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(listing);
}

// Whether the folder `name` in `parent` is one no running hive holds: it is
// gone, or its lock is free.
bool isEarlierFolder(const std::filesystem::path& parent, const std::string& name) {
  Descriptor folder(::open((parent / name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno == ENOENT;
  return ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

std::vector<ProcessStart> processesOnEarlierFolders(const std::filesystem::path& parent,
                                                    const std::vector<std::filesystem::path>& programs) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(parent, error);
  if (error) return {};
  const std::string within = canonical.string() + "/";
  std::vector<pid_t> naming;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = 0;
    if (std::from_chars(id.data(), id.data() + id.size(), pid).ec != std::errc() || pid == ::getpid()) continue;
    const std::string arguments = fileContents(entry.path() / "cmdline").value_or("");
    for (std::size_t start = 0; start < arguments.size();) {
      const auto end = std::min(arguments.find('\0', start), arguments.size());
      const std::string_view argument(arguments.data() + start, end - start);
      start = end + 1;
      if (!argument.starts_with(within)) continue;
      const auto name = argument.substr(within.size(), argument.find('/', within.size()) - within.size());
      if (!isFolderName(name) || !isEarlierFolder(canonical, std::string(name))) continue;
      naming.push_back(pid);
      break;
    }
  }
  return startedByAnEarlierHive(naming, programs);
}

std::string describe(HiveFolderError error) {
  return error == HiveFolderError::unsafeParent ? "the hive's folder would lie where others can replace it"
                                                : "the hive's folder cannot be made";
}

HiveFolder::Copy::Copy(std::shared_ptr<const HiveFolder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

HiveFolder::Copy::~Copy() { ::unlinkat(folder_->fd_.get(), name_.c_str(), 0); }

Result<std::shared_ptr<HiveFolder>> HiveFolder::make(const std::filesystem::path& parent) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(parent, error);
  if (error || !parent.is_absolute()) return HiveFolderError::unsafeParent;
  Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  bool safe = folder.valid() && isRootControlled(folder.get());
  for (const auto& component : canonical.relative_path()) {
    if (!safe) break;
    folder.reset(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    safe = folder.valid() && isRootControlled(folder.get());
  }
  if (!safe) return HiveFolderError::unsafeParent;
  sweepEarlierFolders(folder.get());
  const std::string name = std::string(kFolderPrefix) + UUID().string();
  // Made under a name no sweep takes and given its own name only once
  // locked: a hive starting beside this one would otherwise find it between
  // the two steps, unlocked, and remove it.
  const std::string making = "." + name;
  if (::mkdirat(folder.get(), making.c_str(), 0700) != 0) return HiveFolderError::cannotCreate;
  Descriptor own(::openat(folder.get(), making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Whatever the umask, the folder is for root alone; locked while this
  // hive runs, so that another one's sweep leaves it be.
  if (!own.valid() || ::fchmod(own.get(), 0700) != 0 || ::flock(own.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(folder.get(), making.c_str(), folder.get(), name.c_str()) != 0) {
    ::unlinkat(folder.get(), making.c_str(), AT_REMOVEDIR);
    return HiveFolderError::cannotCreate;
  }
  return std::shared_ptr<HiveFolder>(new HiveFolder(canonical / name, std::move(own)));
}

HiveFolder::~HiveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<const HiveFolder::Copy> HiveFolder::keep(std::string_view content) const {
  const std::string name = UUID().string();
  const int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const bool written = writeAll(fd, content);
  if (::close(fd) != 0 || !written) {
    ::unlinkat(fd_.get(), name.c_str(), 0);
    return nullptr;
  }
  return std::make_shared<const Copy>(shared_from_this(), name);
}

}  // namespace vessora::hive
