#pragma once

#include <memory>

#include "foundation/async/future.h"
#include "servers/server_fetcher_conveyor.h"

namespace vessora {

// One run of the catalogue pipeline as the main presenter drives it: set
// the callbacks, take the outcome, then start it.
class CataloguePipeline {
 public:
  virtual ~CataloguePipeline() = default;
  // Both are called on the pipeline's threads.
  virtual void setStateChangeClosure(ServerFetcherConveyor::StateChange closure) = 0;
  virtual void setPingProgress(ServerFetcherConveyor::Progress progress) = 0;
  // Null when the pipeline has none to give.
  virtual FuturePtr<MainOperationsResult> completionFuture() = 0;
  virtual void start() = 0;
};

// The pipeline over the fetch, convert and ping stages of the catalogue.
std::shared_ptr<CataloguePipeline> makeConveyorPipeline(std::shared_ptr<CatalogueInteractor> interactor);

}  // namespace vessora
