#pragma once

#include <memory>

#include "app/window/header_interfaces.h"

namespace vessora {

class UserSettings;

// Follows the window style for the header and flips the pinned state of the
// popover at every change of style.
class HeaderControllerPresenter : public HeaderControllerOutput,
                                  public std::enable_shared_from_this<HeaderControllerPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  HeaderControllerPresenter(Private, std::weak_ptr<HeaderControllerModuleOutput> output, UserSettings& settings);
  // Starts following the settings' window style at once.
  static std::shared_ptr<HeaderControllerPresenter> make(std::weak_ptr<HeaderControllerModuleOutput> output,
                                                         UserSettings& settings);

  void setViewInput(std::weak_ptr<HeaderControllerInput> viewInput) { viewInput_ = std::move(viewInput); }

  void viewDidLoad() override;
  std::shared_ptr<HeaderControllerModuleOutput> moduleOutput() const override { return output_.lock(); }

 private:
  void dockedChanged(bool docked);

  std::weak_ptr<HeaderControllerModuleOutput> output_;
  std::weak_ptr<HeaderControllerInput> viewInput_;
  UserSettings& settings_;
};

}  // namespace vessora
