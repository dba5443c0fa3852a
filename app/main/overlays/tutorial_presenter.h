#pragma once

#include <memory>

#include "app/main/overlays/tutorial_interfaces.h"

namespace vessora {

// Decides whether the welcome sheet shows and fills it. The sheet is for
// the one user who just verified the address of a new account: it shows
// only when a verified address is stored and is exactly the loaded
// customer's.
class TutorialPresenter final : public TutorialModuleInput, public TutorialControllerOutput {
 public:
  TutorialPresenter(std::shared_ptr<TutorialInteractorInput> interactor,
                    std::shared_ptr<TutorialControllerInput> viewInput, std::weak_ptr<TutorialOutputProtocol> output)
      : interactor_(std::move(interactor)), viewInput_(std::move(viewInput)), output_(std::move(output)) {}
  // A module that goes takes its sheet with it, so no sheet is ever left
  // with a button nobody answers.
  ~TutorialPresenter() override;

  const std::shared_ptr<TutorialControllerInput>& viewInput() const { return viewInput_; }

  void start() override;
  bool isSheetShown() const override { return viewInput_->isShown(); }
  void viewDidLoad() override;
  void useTheApp() override;

 private:
  std::shared_ptr<TutorialInteractorInput> interactor_;
  std::shared_ptr<TutorialControllerInput> viewInput_;
  std::weak_ptr<TutorialOutputProtocol> output_;
};

}  // namespace vessora
