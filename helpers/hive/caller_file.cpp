#include "helpers/hive/caller_file.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/base/descriptor.h"

namespace vessora::hive {

namespace {

// The components of an absolute path with nothing that could lead elsewhere:
// no empty, "." or ".." component.
std::optional<std::vector<std::string>> plainComponents(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    components.emplace_back(component);
    start = end + 1;
  }
  return components;
}

std::optional<std::vector<std::string>> plainComponents(const std::filesystem::path& path) {
  return plainComponents(std::string_view(path.native()));
}

// The folder among `from` that holds `file` directly: its components.
std::optional<std::vector<std::string>> holdingFolder(const std::vector<std::string>& file, const CallerFolders& from) {
  for (const auto& folder : from.folders) {
    const auto components = plainComponents(folder);
    if (!components || components->size() + 1 != file.size()) continue;
    if (std::equal(components->begin(), components->end(), file.begin())) return components;
  }
  return std::nullopt;
}

// The file-system ids of the calling thread alone (the kernel keeps them per
// thread, and the C library does not pass them on), so requests on other
// threads go on as root. Leaving root's ids also drops the capabilities that
// pass over file modes, until they are restored.
class ActingAsCaller {
 public:
  ActingAsCaller(uid_t caller, gid_t group)
      : group_(static_cast<gid_t>(::setfsgid(group))), user_(static_cast<uid_t>(::setfsuid(caller))) {
    // Each call answers the ids before it: asking again tells whether the
    // change was allowed.
    acting_ = static_cast<uid_t>(::setfsuid(caller)) == caller && static_cast<gid_t>(::setfsgid(group)) == group;
  }
  ~ActingAsCaller() {
    ::setfsuid(user_);
    ::setfsgid(group_);
  }
  ActingAsCaller(const ActingAsCaller&) = delete;
  ActingAsCaller& operator=(const ActingAsCaller&) = delete;
  bool acting() const { return acting_; }

 private:
  gid_t group_;
  uid_t user_;
  bool acting_ = false;
};

}  // namespace

std::string describe(CallerFileError error) {
  switch (error) {
    case CallerFileError::outsideFolders:
      return "the file is not in the caller's folder";
    case CallerFileError::unsafeFolder:
      return "a folder on the way is a link or someone else's";
    case CallerFileError::notAFile:
      return "not a regular file";
    case CallerFileError::notCallers:
      return "the file is not the caller's";
    case CallerFileError::writableByOthers:
      return "others may write the file";
    case CallerFileError::tooLarge:
      return "the file is too large";
    case CallerFileError::unreadable:
      return "the file cannot be read";
    case CallerFileError::refusedContent:
      return "the file holds what the hive does not run";
    case CallerFileError::cannotCopy:
      return "the file cannot be copied";
  }
  return "caller file error";
}

Result<std::string> readCallerFile(std::string_view path, const CallerFolders& from, std::size_t limit) {
  const auto file = plainComponents(path);
  if (!file) return CallerFileError::outsideFolders;
  const auto folder = holdingFolder(*file, from);
  if (!folder) return CallerFileError::outsideFolders;

  const ActingAsCaller as(from.caller, from.group);
  if (!as.acting()) return CallerFileError::unreadable;
  Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i < folder->size(); ++i) {
    Descriptor next(::openat(current.get(), (*folder)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info{};
    if (next.get() < 0 || ::fstat(next.get(), &info) != 0) return CallerFileError::unsafeFolder;
    const bool last = i + 1 == folder->size();
    // The caller's own folder is the caller's alone; on the way there only
    // root or the caller may own a folder, and one others may write to must
    // be sticky, so nobody else can put a folder of theirs in the path.
    const bool owned = last ? info.st_uid == from.caller : info.st_uid == 0 || info.st_uid == from.caller;
    const bool shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!owned || (shared && (last || (info.st_mode & S_ISVTX) == 0))) return CallerFileError::unsafeFolder;
    current = std::move(next);
  }

  // Non-blocking, so a pipe put in the file's place cannot hold the hive.
  Descriptor fd(::openat(current.get(), file->back().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? CallerFileError::notAFile : CallerFileError::unreadable;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return CallerFileError::unreadable;
  if (!S_ISREG(info.st_mode)) return CallerFileError::notAFile;
  if (info.st_uid != from.caller) return CallerFileError::notCallers;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return CallerFileError::writableByOthers;
  if (static_cast<std::size_t>(info.st_size) > limit) return CallerFileError::tooLarge;

  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CallerFileError::unreadable;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after the size was read.
    if (content.size() > limit) return CallerFileError::tooLarge;
  }
  return content;
}

Result<std::shared_ptr<const HiveFolder::Copy>> copyCallerFile(std::string_view path, const CallerFolders& from,
                                                               const HiveFolder& into, std::size_t limit,
                                                               const std::function<bool(std::string_view)>& admits) {
  auto content = readCallerFile(path, from, limit);
  if (!content) return content.error();
  if (admits && !admits(*content)) return CallerFileError::refusedContent;
  auto copy = into.keep(*content);
  if (!copy) return CallerFileError::cannotCopy;
  return copy;
}

}  // namespace vessora::hive
