#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/logging/comet_logger.h"
#include "platform/base/thread_annotations.h"

namespace vessora::testing {

// A sink on the shared logger that keeps "event <name> <parameters>" and
// "error <description>" lines, for tests of components that log through
// `CometLogger::shared()`. The shared logger only ever gains sinks, so the
// recorder is attached once per process and cleared by each test.
class SharedLogRecorder final : public ErrorComet, public EventComet {
 public:
  static SharedLogRecorder& attached() {
    static std::shared_ptr<SharedLogRecorder> recorder = [] {
      auto made = std::make_shared<SharedLogRecorder>();
      CometLogger::shared().append({made});
      return made;
    }();
    return *recorder;
  }

  void clear() {
    MutexLock lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> lines() const {
    MutexLock lock(mutex_);
    return lines_;
  }

  void error(const Error& error) override { add("error " + error.description()); }
  void event(const std::string& name, const LogParameters& parameters,
             const std::optional<LogParameters>&) override {
    add("event " + name + " " + flattenedText(parameters));
  }

 private:
  void add(std::string line) {
    MutexLock lock(mutex_);
    lines_.push_back(std::move(line));
  }

  mutable Mutex mutex_;
  std::vector<std::string> lines_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::testing
