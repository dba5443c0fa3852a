#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/async/async_operation.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/operation_queue.h"
#include "servers/ping_operation.h"
#include "servers/stage_outputs.h"

namespace vessora {

// Last pipeline stage: pings every record's server once, at most 42 at a
// time, and finishes when every ping has.
class PingServersOperation final : public AsyncOperation {
 public:
  using Progress = std::function<void(double fraction)>;

  static constexpr int kMaxConcurrentPings = 42;

  explicit PingServersOperation(Progress progress, PingEnvironment environment = {});

  std::optional<MainOperationsResult> result() const;

  void main() override;
  void cancel() override;

 private:
  void pingFinished();

  const Progress progress_;
  const PingEnvironment environment_;
  dispatch::OperationQueue queue_;
  mutable Mutex mutex_;
  std::optional<MainOperationsResult> result_ VESSORA_GUARDED_BY(mutex_);
  std::atomic<std::size_t> serversCount_ = 0;
  std::atomic<std::size_t> remaining_ = 0;
};

}  // namespace vessora
