#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main/overlays/modal_interfaces.h"
#include "ui/routes/navigator.h"

namespace vessora {

class EventComet;

// Renders each kind of dialog on the one controller and runs its button.
class ModalPresenter final : public ModalModuleInput, public ModalControllerOutput {
 public:
  // The button's link goes to `navigator`.
  ModalPresenter(std::shared_ptr<ModalControllerInput> viewInput, EventComet* events, Navigator navigator)
      : viewInput_(std::move(viewInput)), events_(events), navigator_(std::move(navigator)) {}

  void setOutput(std::weak_ptr<ModalModuleOutput> output) { output_ = std::move(output); }
  const std::optional<std::string>& actionUrl() const { return actionUrl_; }

  void show(const Route::ModalSettings& settings) override;
  bool isShown() const override { return viewInput_->isPresented(); }
  // The close icon, and the coordinator on any route that takes the
  // dialog away.
  void close() override { viewInput_->dismiss(); }
  void performAction() override;

 private:
  std::weak_ptr<ModalModuleOutput> output_;
  std::shared_ptr<ModalControllerInput> viewInput_;
  std::optional<std::string> actionUrl_;
  EventComet* const events_;
  const Navigator navigator_;
};

}  // namespace vessora
