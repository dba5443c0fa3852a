/*
 * Builds the dialog's controller and presenter on first use and decides for each route whether the
 * dialog takes it, swallows it or closes before passing it on. The coordinator owns both objects
 * and reuses them for later dialogs, while the presenter points back only weakly.
 */
#include "app/main/overlays/modal_coordinator.h"

#include "app/main/overlays/modal_controller.h"
#include "app/main/overlays/modal_presenter.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

const std::shared_ptr<ModalPresenter>& ModalCoordinator::modalModule() {
  if (!modalModule_) {
    controller_ = appkit::make<ModalController>(stackManager_);
    modalModule_ = std::make_shared<ModalPresenter>(controller_, events_, navigator_);
    // The coordinator must already be owned by a shared_ptr here. Otherwise the presenter's output
    // is empty and its button does nothing.
    modalModule_->setOutput(weak_from_this());
    controller_->setOutput(modalModule_);
  }
  return modalModule_;
}

std::shared_ptr<ModalController> ModalCoordinator::controller() const { return controller_; }

bool ModalCoordinator::isDialogShown() const { return modalModule_ && modalModule_->isShown(); }

bool ModalCoordinator::canHandle(const Route& route) {
  switch (route.kind()) {
    case Route::Case::modal: return true;
    case Route::Case::servers:
    case Route::Case::connect: return isDialogShown();
    default:
      if (modalModule()->isShown()) modalModule_->close();
      return false;
  }
}

void ModalCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto& module = modalModule();
  // Swallowed servers and connect routes also end here.
  if (module->isShown()) return;
  if (const auto* settings = route.modalSettings()) module->show(*settings);
}

}  // namespace vessora
