#include "app/main/overlays/tutorial_presenter.h"

namespace vessora {

TutorialPresenter::~TutorialPresenter() { viewInput_->hide(); }

void TutorialPresenter::start() {
  auto output = output_.lock();
  if (!output) return;
  const std::string verified = output->verifiedEmail();
  // With nothing verified there is no new account to welcome: an empty
  // address must not match a missing customer and show stored credentials.
  if (!verified.empty() && verified == output->customerEmail()) {
    viewInput_->show();
  } else {
    output->clearModule();
  }
}

void TutorialPresenter::viewDidLoad() {
  auto output = output_.lock();
  viewInput_->fill({output ? output->customerEmail() : std::string(), interactor_->username(),
                    interactor_->password()});
}

void TutorialPresenter::useTheApp() {
  viewInput_->hide();
  if (auto output = output_.lock()) {
    output->forgetVerifiedEmail();
    output->clearModule();
  }
}

}  // namespace vessora
