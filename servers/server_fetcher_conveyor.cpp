/*
 * Builds one fetch, convert and ping run on a suspended queue and settles its future when the last
 * stage has left. The factory ties a Drain to the queue and to the future's completer, then adds
 * the stages, whose completion blocks report to the owner and count down in the Drain. The
 * conversion leaves its result in result_ under mutex_, where the Drain reads it at the end. The
 * blocks hold the Drain strongly and the conveyor weakly, so the future is settled even when the
 * conveyor goes first.
 */
#include "servers/server_fetcher_conveyor.h"

#include <atomic>

#include "platform/base/thread_annotations.h"
#include "servers/converting_servers_operation.h"
#include "servers/fetching_servers_operation.h"
#include "servers/ping_servers_operation.h"

namespace vessora {

// Counts the stages out of the queue; the last one completes the future.
struct ServerFetcherConveyor::Drain {
  // Must match the operations added in enqueueOperations: with a larger number the count would not
  // reach zero and the future would stay open.
  static constexpr int kStages = 3;

  std::weak_ptr<ServerFetcherConveyor> conveyor;
  // A released queue starts nothing more, and a released conveyor must not
  // stop its run: the stages keep the queue until the last has left.
  std::shared_ptr<dispatch::OperationQueue> queue;
  Future<MainOperationsResult>::Complete complete;
  std::atomic<int> remaining = kStages;

  // The atomic count goes 3, 2, 1, 0, so just one caller gets past the first line, even when
  // stages leave on different threads.
  void stageLeft() {
    if (--remaining != 0) return;
    // The operations hold the drain through their blocks, so keeping the queue any longer would
    // leave a reference cycle.
    queue.reset();
    auto strong = conveyor.lock();
    if (!strong) {
      complete(ConveyorError::destroyed);
      return;
    }
    auto result = strong->result();
    complete(result ? Result<MainOperationsResult>(std::move(*result))
                    : Result<MainOperationsResult>(ConveyorError::cancelled));
  }
};

std::shared_ptr<ServerFetcherConveyor> ServerFetcherConveyor::make(std::shared_ptr<CatalogueInteractor> interactor,
                                                                   PingEnvironment environment) {
  auto conveyor = std::make_shared<ServerFetcherConveyor>(Private{}, std::move(interactor));
  conveyor->drain_ = std::make_shared<Drain>();
  conveyor->drain_->conveyor = conveyor;
  conveyor->drain_->queue = conveyor->operationQueue_;
  conveyor->completionFuture_ = Future<MainOperationsResult>::make(
      [&](const Future<MainOperationsResult>::Complete& complete) { conveyor->drain_->complete = complete; });
  // Needs the shared owner made above: in the constructor weak_from_this would still be empty.
  conveyor->enqueueOperations(std::move(environment));
  return conveyor;
}

ServerFetcherConveyor::ServerFetcherConveyor(Private, std::shared_ptr<CatalogueInteractor> interactor)
    : interactor_(std::move(interactor)), operationQueue_(std::make_shared<dispatch::OperationQueue>("servers.fetch")) {
  operationQueue_->setMaxConcurrentOperationCount(2);
  operationQueue_->setSuspended(true);
}

void ServerFetcherConveyor::setStateChangeClosure(StateChange closure) {
  MutexLock lock(mutex_);
  stateChangeClosure_ = std::move(closure);
}

void ServerFetcherConveyor::setPingProgress(Progress progress) {
  MutexLock lock(mutex_);
  pingProgress_ = std::move(progress);
}

std::optional<MainOperationsResult> ServerFetcherConveyor::result() const {
  MutexLock lock(mutex_);
  return result_;
}

void ServerFetcherConveyor::report(State state, bool succeeded) const {
  StateChange closure;
  {
    MutexLock lock(mutex_);
    closure = stateChangeClosure_;
  }
  // Called with the mutex released, so the closure may set a new one without a deadlock.
  if (closure) closure(state, succeeded);
}

void ServerFetcherConveyor::progress(double fraction) const {
  Progress closure;
  {
    MutexLock lock(mutex_);
    closure = pingProgress_;
  }
  if (closure) closure(fraction);
}

void ServerFetcherConveyor::enqueueOperations(PingEnvironment environment) {
  std::weak_ptr<ServerFetcherConveyor> weak = weak_from_this();
  auto drain = drain_;

  auto fetch = std::make_shared<FetchingServersOperation>(interactor_);
  // The block belongs to the operation, so a strong pointer in it would keep the operation alive
  // through itself.
  std::weak_ptr<FetchingServersOperation> weakFetch = fetch;
  fetch->setCompletionBlock([weak, weakFetch, drain] {
    if (auto conveyor = weak.lock()) {
      auto operation = weakFetch.lock();
      const auto result = operation ? operation->result() : std::nullopt;
      conveyor->report(State::fetch, result && result->isSuccess());
    }
    // Outside the check above, so the count falls even when the conveyor is gone.
    drain->stageLeft();
  });

  auto convert = std::make_shared<ConvertingServersOperation>(interactor_);
  convert->addDependency(fetch);
  std::weak_ptr<ConvertingServersOperation> weakConvert = convert;
  convert->setCompletionBlock([weak, weakConvert, drain] {
    if (auto conveyor = weak.lock()) {
      auto operation = weakConvert.lock();
      if (!operation) {
        conveyor->report(State::convert, false);
      } else {
        auto result = operation->result();
        // Read before the result is moved away. An empty list of records counts as converted, an
        // absent one does not.
        const bool converted = result && result->serverRecords;
        {
          MutexLock lock(conveyor->mutex_);
          // Stored before this stage counts down, so the drain's last call finds it.
          conveyor->result_ = std::move(result);
        }
        conveyor->report(State::convert, converted);
      }
    }
    drain->stageLeft();
  });

  auto ping = std::make_shared<PingServersOperation>(
      [weak](double fraction) {
        if (auto conveyor = weak.lock()) conveyor->progress(fraction);
      },
      std::move(environment));
  ping->addDependency(convert);
  ping->setCompletionBlock([weak, drain] {
    // Reports success whatever the pings gave, even after a failed fetch.
    if (auto conveyor = weak.lock()) conveyor->report(State::ping, true);
    drain->stageLeft();
  });

  operationQueue_->addOperation(fetch);
  operationQueue_->addOperation(convert);
  operationQueue_->addOperation(ping);
}

const char* describe(ServerFetcherConveyor::ConveyorError error) {
  switch (error) {
    case ServerFetcherConveyor::ConveyorError::initializing: return "conveyor has no future";
    case ServerFetcherConveyor::ConveyorError::cancelled: return "conveyor drained without a result";
    case ServerFetcherConveyor::ConveyorError::destroyed: return "conveyor released before its outcome";
  }
  return "conveyor error";
}

}  // namespace vessora
