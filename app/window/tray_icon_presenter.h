#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/window/tray_icon_interfaces.h"
#include "ui/routes/navigator.h"

namespace vessora {

class Session;
class UserSettings;

// Where the menu finds the signed-in session and whether the engine takes
// a connect or a disconnect now, as the main screen's own press does. The
// launch makes both after the status item, so the menu asks each time it
// decides what is enabled; each may be absent, or answer nothing (no
// main screen is up to take the route).
struct TrayIconSessions {
  std::function<std::shared_ptr<Session>()> session;
  std::function<bool()> pressConnects;
  std::function<bool()> pressEnds;
};

// Owns the entries of the status item's menu and decides what they do; puts
// the menu on the item while the interface is undocked.
class TrayIconPresenter : public TrayIconControllerOutput, public std::enable_shared_from_this<TrayIconPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr const char* trayImage = "TrayIcon";

  TrayIconPresenter(Private, UserSettings& settings, Navigator navigator, const TrayIconSessions& sessions);
  // Starts following the settings' window style at once.
  // A chosen entry posts its route to `navigator`.
  static std::shared_ptr<TrayIconPresenter> make(UserSettings& settings, Navigator navigator,
                                                 const TrayIconSessions& sessions);

  void setViewInput(std::weak_ptr<TrayIconControllerInput> viewInput) { viewInput_ = std::move(viewInput); }

  void viewDidLoad() override;
  int numberOfItems() const override { return static_cast<int>(menu_.size()); }
  std::optional<MenuRecord> item(int index) const override;
  void didSelectItem(int index) override;

 private:
  std::weak_ptr<TrayIconControllerInput> viewInput_;
  UserSettings& settings_;
  const Navigator navigator_;
  std::vector<MenuRecord> menu_;
};

}  // namespace vessora
