#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main/overlays/modal_interfaces.h"

namespace vessora {

// Renders each kind of dialog on the one controller and runs its button.
class ModalPresenter final : public ModalModuleInput, public ModalControllerOutput {
 public:
  explicit ModalPresenter(std::shared_ptr<ModalControllerInput> viewInput) : viewInput_(std::move(viewInput)) {}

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
};

}  // namespace vessora
