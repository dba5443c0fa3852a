/*
 * Adapts ServerFetcherConveyor to the CataloguePipeline interface, passing the callbacks and the
 * future straight through. Work begins when start resumes the conveyor's operation queue, so
 * callbacks are set before that.
 */
#include "app/main/catalogue_pipeline.h"

namespace vessora {
namespace {

class ConveyorPipeline final : public CataloguePipeline {
 public:
  explicit ConveyorPipeline(std::shared_ptr<ServerFetcherConveyor> conveyor) : conveyor_(std::move(conveyor)) {}

  void setStateChangeClosure(ServerFetcherConveyor::StateChange closure) override {
    conveyor_->setStateChangeClosure(std::move(closure));
  }
  void setPingProgress(ServerFetcherConveyor::Progress progress) override {
    conveyor_->setPingProgress(std::move(progress));
  }
  FuturePtr<MainOperationsResult> completionFuture() override { return conveyor_->completionFuture(); }
  void start() override {
    // Resumes a suspended queue and leaves a running one alone, so a second start changes nothing.
    if (conveyor_->operationQueue().isSuspended()) conveyor_->operationQueue().setSuspended(false);
  }

 private:
  std::shared_ptr<ServerFetcherConveyor> conveyor_;
};

}  // namespace

std::shared_ptr<CataloguePipeline> makeConveyorPipeline(std::shared_ptr<CatalogueInteractor> interactor) {
  return std::make_shared<ConveyorPipeline>(ServerFetcherConveyor::make(std::move(interactor)));
}

}  // namespace vessora
