#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/base/thread_annotations.h"

namespace vessora::system {

// A supervised helper's log: what the supervisor says and what its helper
// writes, kept across starts and bounded in size. Each line begins with the
// time it was written, as the application's log shows its records (local
// time with its offset), so the two can be read side by side. When a write would take
// the file past `limit` bytes, the file is moved aside to "<path>.1" (in
// place of an older one) and begun afresh, so at most two files of about
// `limit` bytes each are kept. It writes through `fd` (standard error by
// default), which it points at the fresh file, so that anything else this
// process writes there lands in the same place.
class HelperServiceLog {
 public:
  HelperServiceLog(std::filesystem::path path, std::size_t limit, int fd = 2);
  HelperServiceLog(const HelperServiceLog&) = delete;
  HelperServiceLog& operator=(const HelperServiceLog&) = delete;

  // Appends `text` whole, a line begun in it stamped with the clock's time;
  // safe from any thread.
  void write(std::string_view text);

  std::filesystem::path olderPath() const;

 private:
  void beginAfresh() VESSORA_REQUIRES(mutex_);

  const std::filesystem::path path_;
  const std::size_t limit_;
  const int fd_;
  Mutex mutex_;
  // Whether the next text written begins a line.
  bool atLineStart_ VESSORA_GUARDED_BY(mutex_) = true;
};

}  // namespace vessora::system
