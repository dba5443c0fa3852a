#pragma once

#include <memory>

#include "app/window/header_interfaces.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

class UserSettings;

// Follows the window style for the header and flips the pinned state of the
// popover at every change of style. While no tray shows the status item the
// window is free whatever style the person keeps, and the header is a free
// window's: no pin, and dragged by its bar.
class HeaderControllerPresenter : public HeaderControllerOutput,
                                  public std::enable_shared_from_this<HeaderControllerPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  HeaderControllerPresenter(Private, std::weak_ptr<HeaderControllerModuleOutput> output, UserSettings& settings,
                            std::shared_ptr<appkit::StatusItem> statusItem);
  // Starts following the settings' window style, and whether a tray shows
  // `statusItem` (none: one does), at once.
  static std::shared_ptr<HeaderControllerPresenter> make(std::weak_ptr<HeaderControllerModuleOutput> output,
                                                         UserSettings& settings,
                                                         std::shared_ptr<appkit::StatusItem> statusItem = nullptr);

  void setViewInput(std::weak_ptr<HeaderControllerInput> viewInput) { viewInput_ = std::move(viewInput); }

  void viewDidLoad() override;
  std::shared_ptr<HeaderControllerModuleOutput> moduleOutput() const override { return output_.lock(); }

 private:
  void dockedChanged(bool docked);
  bool storedDocked() const;
  // Docked as the person keeps it, and a tray to dock under.
  bool shownDocked(bool docked) const;

  std::weak_ptr<HeaderControllerModuleOutput> output_;
  std::weak_ptr<HeaderControllerInput> viewInput_;
  UserSettings& settings_;
  std::shared_ptr<appkit::StatusItem> statusItem_;
  std::shared_ptr<void> trayWatch_;
};

}  // namespace vessora
