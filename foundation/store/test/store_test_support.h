#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "platform/base/diagnostics.h"
#include "testing/temp_folder.h"

namespace vessora::testing {

// Collects the diagnostics lines and the swallowed store failures reported
// while it lives.
class ReportedFailures {
 public:
  ReportedFailures() {
    diagnostics::setSink([this](diagnostics::Level, std::string_view, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
      changed_.notify_all();
    });
    setSaveFailureReporter([this](const Error& error) {
      std::lock_guard lock(mutex_);
      errors_.push_back(error);
      changed_.notify_all();
    });
  }
  ~ReportedFailures() {
    diagnostics::setSink({});
    setSaveFailureReporter({});
  }
  ReportedFailures(const ReportedFailures&) = delete;
  ReportedFailures& operator=(const ReportedFailures&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<Error> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // A failed save is told from another thread: waits up to five seconds
  // for `count` lines and as many failures.
  bool await(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return lines_.size() >= count && errors_.size() >= count; });
  }
  // The same for lines alone.
  bool awaitLines(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<Error> errors_;
};

// While it lives, no file of the process can grow or be written, as on a
// full disk: a file-size limit of nothing, with its signal ignored.
class FileWritesRefused {
 public:
  FileWritesRefused() : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FileWritesRefused() { lift(); }
  FileWritesRefused(const FileWritesRefused&) = delete;
  FileWritesRefused& operator=(const FileWritesRefused&) = delete;

  // Room again, before the end of the scope; true the first time.
  bool lift() {
    if (lifted_) return false;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
    return true;
  }

 private:
  void (*signal_)(int);
  rlimit saved_{};
  bool lifted_ = false;
};

// Waits for the root context's queued save into the file.
inline void flush(CoreDataCoordinator& coordinator) {
  coordinator.privateManagedObjectContext()->performAndWait([] {});
}

// Writes `count` log records dated `first`, `first` + 1 s, ... through a
// child context and the save chain, and waits until they are in the file.
inline void addLogRecords(CoreDataCoordinator& coordinator, int count, int first = 0) {
  auto child = coordinator.newChildContext();
  for (int i = first; i < first + count; ++i) {
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{std::chrono::seconds(1'700'000'000 + i)});
    record->setLabel("label " + std::to_string(i));
    record->setPayload("payload");
    record->setTag("Event");
    record->setUuid("launch");
  }
  child->performAndWait([&] { saveOrPrintError(*child); });
  coordinator.save();
  flush(coordinator);
}

}  // namespace vessora::testing
