/*
 * Appends stamped text through one descriptor number, which dup2 re-points whenever the file
 * beneath must change. The constructor ties that number to the path; each write then stamps line
 * starts, rotates a full file and appends, under one mutex.
 */
#include "platform/system/helper_service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/clock.h"

namespace vessora::system {
namespace {

std::string timeStamp(dispatch::Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z ", &fields));
}

}  // namespace

HelperServiceLog::HelperServiceLog(std::filesystem::path path, std::size_t limit, int fd)
    : path_(std::move(path)), limit_(limit), fd_(fd) {
  MutexLock lock(mutex_);
  struct stat file{}, named{};
  // Whoever started this process may have handed it another file, or none.
  const bool same = ::fstat(fd_, &file) == 0 && ::lstat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
                    file.st_dev == named.st_dev && file.st_ino == named.st_ino;
  // A symbolic link at the path fails S_ISREG, and O_NOFOLLOW then refuses it, so fd_ keeps its
  // former target.
  if (!same) {
    Descriptor opened(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (opened.valid()) ::dup2(opened.get(), fd_);
  }
}

std::filesystem::path HelperServiceLog::olderPath() const { return path_.string() + ".1"; }

void HelperServiceLog::beginAfresh() {
  // If the rename fails, fd_ stays on the current file, which then outgrows the limit.
  if (::rename(path_.c_str(), olderPath().c_str()) != 0) return;
  Descriptor fresh(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fresh.valid()) ::dup2(fresh.get(), fd_);
}

void HelperServiceLog::write(std::string_view text) {
  const std::string stamp = timeStamp(dispatch::date());
  std::string stamped;
  MutexLock lock(mutex_);
  for (std::size_t at = 0; at < text.size();) {
    if (atLineStart_) stamped += stamp;
    // Without a newline, npos is clamped to the last character: "ab\ncd" gives ends 3 and 5.
    const auto end = std::min(text.find('\n', at), text.size() - 1) + 1;
    stamped.append(text.substr(at, end - at));
    atLineStart_ = text[end - 1] == '\n';
    at = end;
  }
  text = stamped;
  struct stat file{};
  // Stamps count: with limit 64, 53 bytes plus 41 rotates. An empty file never does, so one
  // oversized write still lands whole.
  if (::fstat(fd_, &file) == 0 && file.st_size > 0 && static_cast<std::size_t>(file.st_size) + text.size() > limit_) {
    beginAfresh();
  }
  [[maybe_unused]] const bool written = writeAll(fd_, text);
}

}  // namespace vessora::system
