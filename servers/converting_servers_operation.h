#pragma once

#include <memory>
#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/operation.h"
#include "servers/catalogue_interactor.h"
#include "servers/stage_outputs.h"

namespace vessora {

// Second pipeline stage: turns the grouped catalogue into records and picks
// the best and the selected one. Leaves no result when the fetch failed.
class ConvertingServersOperation final : public dispatch::Operation, public ConvertingServersOperationOutput {
 public:
  explicit ConvertingServersOperation(std::shared_ptr<CatalogueInteractor> interactor);

  std::optional<MainOperationsResult> result() const override;
  void main() override;

 private:
  std::shared_ptr<CatalogueInteractor> interactor_;
  mutable Mutex mutex_;
  std::optional<MainOperationsResult> result_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
