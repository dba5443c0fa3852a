#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/window/tray_icon_interfaces.h"

namespace vessora {

class UserSettings;

// Owns the entries of the status item's menu and decides what they do; puts
// the menu on the item while the interface is undocked.
class TrayIconPresenter : public TrayIconControllerOutput, public std::enable_shared_from_this<TrayIconPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr const char* trayImage = "TrayIcon";

  explicit TrayIconPresenter(Private, UserSettings& settings);
  // Starts following the settings' window style at once.
  static std::shared_ptr<TrayIconPresenter> make(UserSettings& settings);

  void setViewInput(std::weak_ptr<TrayIconControllerInput> viewInput) { viewInput_ = std::move(viewInput); }

  void viewDidLoad() override;
  int numberOfItems() const override { return static_cast<int>(menu_.size()); }
  std::optional<MenuRecord> item(int index) const override;
  void didSelectItem(int index) override;

 private:
  std::weak_ptr<TrayIconControllerInput> viewInput_;
  UserSettings& settings_;
  std::vector<MenuRecord> menu_;
};

}  // namespace vessora
