/*
 * Sends one request through the interactor and finishes when the answer arrives, not when main()
 * returns. The result under the mutex holds the catalogue, the request's error or a cancellation.
 */
#include "platform/base/thread_annotations.h"
#include "servers/fetching_servers_operation.h"

namespace vessora {

FetchingServersOperation::FetchingServersOperation(std::shared_ptr<CatalogueInteractor> interactor)
    : interactor_(std::move(interactor)) {}

std::optional<Result<MainInteractorResult>> FetchingServersOperation::result() const {
  MutexLock lock(mutex_);
  return result_;
}

void FetchingServersOperation::setResult(Result<MainInteractorResult> result) {
  MutexLock lock(mutex_);
  result_ = std::move(result);
}

void FetchingServersOperation::main() {
  if (isCancelled()) {
    setResult(OperationError::cancelled);
    return;
  }
  // Weak, so that a pending request does not keep the operation alive; an answer for a destroyed
  // one is dropped.
  std::weak_ptr<Operation> weak = weak_from_this();
  interactor_->requestServers([weak](Result<MainInteractorResult> outcome) {
    auto strong = std::static_pointer_cast<FetchingServersOperation>(weak.lock());
    if (!strong) return;
    strong->setResult(strong->isCancelled() ? Result<MainInteractorResult>(OperationError::cancelled)
                                            : std::move(outcome));
    // Set after the result is stored, so that whoever waits for the finish finds it.
    strong->setState(State::finished);
  });
}

void FetchingServersOperation::cancel() {
  setResult(OperationError::cancelled);
  AsyncOperation::cancel();
}

const char* describe(FetchingServersOperation::OperationError) { return "fetching servers cancelled"; }

}  // namespace vessora
