#include "app/main/overlays/tutorial_coordinator.h"

#include "app/main/overlays/tutorial_controller.h"
#include "app/main/overlays/tutorial_interactor.h"
#include "app/main/overlays/tutorial_presenter.h"
#include "platform/dispatch/thread_check.h"
#include "platform/system/user_defaults.h"

namespace vessora {

void TutorialCoordinator::navigate(const Route&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The main screen asks again after each load while the sheet may be up;
  // a second sheet over it would leave the first one's button dead.
  if (tutorialModule_ && tutorialModule_->isSheetShown()) return;
  auto controller = appkit::make<TutorialController>(stackManager_);
  auto presenter =
      std::make_shared<TutorialPresenter>(std::make_shared<TutorialInteractor>(), controller, weak_from_this());
  controller->setOutput(presenter);
  tutorialModule_ = presenter;
  // Held for the call: a failed check drops the module from under it.
  presenter->start();
}

void TutorialCoordinator::finish(bool, const std::function<void()>& completion) {
  clearModule();
  if (completion) completion();
}

std::string TutorialCoordinator::customerEmail() const {
  return parts_.customerEmail ? parts_.customerEmail() : std::string();
}

std::string TutorialCoordinator::verifiedEmail() const {
  return parts_.defaults ? parts_.defaults->string(verifiedEmailKey).value_or(std::string()) : std::string();
}

void TutorialCoordinator::forgetVerifiedEmail() {
  if (parts_.defaults) parts_.defaults->removeObject(verifiedEmailKey);
}

}  // namespace vessora
