#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/async/future.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/operation_queue.h"
#include "servers/catalogue_interactor.h"
#include "servers/ping_operation.h"

namespace vessora {

// The catalogue pipeline: fetch, convert, ping, one after another on its
// own queue. Made suspended; the owner sets the callbacks, takes the
// future and then resumes it. One run per conveyor.
class ServerFetcherConveyor : public std::enable_shared_from_this<ServerFetcherConveyor> {
  struct Private {
    explicit Private() = default;
  };

 public:
  enum class State { fetch, convert, ping };
  enum class ConveyorError { initializing, cancelled, destroyed };

  using StateChange = std::function<void(State, bool succeeded)>;
  using Progress = std::function<void(double fraction)>;

  static std::shared_ptr<ServerFetcherConveyor> make(std::shared_ptr<CatalogueInteractor> interactor,
                                                     PingEnvironment environment = {});
  ServerFetcherConveyor(Private, std::shared_ptr<CatalogueInteractor> interactor);

  // Told on the queue's threads, never on the main thread.
  void setStateChangeClosure(StateChange closure);
  void setPingProgress(Progress progress);

  // Succeeds with the conversion's result once the queue has drained, fails
  // with `cancelled` when there was none and with `destroyed` when the
  // conveyor was released first.
  FuturePtr<MainOperationsResult> completionFuture() const { return completionFuture_; }
  dispatch::OperationQueue& operationQueue() { return *operationQueue_; }

 private:
  struct Drain;

  void enqueueOperations(PingEnvironment environment);
  void report(State state, bool succeeded) const;
  void progress(double fraction) const;
  std::optional<MainOperationsResult> result() const;

  const std::shared_ptr<CatalogueInteractor> interactor_;
  const std::shared_ptr<dispatch::OperationQueue> operationQueue_;
  FuturePtr<MainOperationsResult> completionFuture_;
  std::shared_ptr<Drain> drain_;
  // The convert stage's completion writes the result on one queue thread;
  // the drain reads it on another.
  mutable Mutex mutex_;
  StateChange stateChangeClosure_ VESSORA_GUARDED_BY(mutex_);
  Progress pingProgress_ VESSORA_GUARDED_BY(mutex_);
  std::optional<MainOperationsResult> result_ VESSORA_GUARDED_BY(mutex_);
};

const char* describe(ServerFetcherConveyor::ConveyorError error);

}  // namespace vessora
