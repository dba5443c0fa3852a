#pragma once

#include <memory>
#include <optional>

#include "foundation/async/async_operation.h"
#include "platform/base/thread_annotations.h"
#include "servers/catalogue_interactor.h"
#include "servers/stage_outputs.h"

namespace vessora {

// First pipeline stage: asks the interactor for the grouped catalogue.
class FetchingServersOperation final : public AsyncOperation, public FetchingServersOperationOutput {
 public:
  enum class OperationError { cancelled };

  explicit FetchingServersOperation(std::shared_ptr<CatalogueInteractor> interactor);

  std::optional<Result<MainInteractorResult>> result() const override;

  void main() override;
  // A request already sent is not withdrawn; its answer is stored as
  // `cancelled` when it arrives.
  void cancel() override;

 private:
  void setResult(Result<MainInteractorResult> result);

  std::shared_ptr<CatalogueInteractor> interactor_;
  // Written by the answer's thread, read by the next stage's.
  mutable Mutex mutex_;
  std::optional<Result<MainInteractorResult>> result_ VESSORA_GUARDED_BY(mutex_);
};

const char* describe(FetchingServersOperation::OperationError error);

}  // namespace vessora
