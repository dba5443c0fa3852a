#pragma once

#include <memory>

#include "app/window/tray_icon_interfaces.h"
#include "app/window/tray_icon_presenter.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/menu.h"
#include "ui/routes/navigator.h"

namespace vessora {

// Owns the status item and its menu, and fills the menu's entries from the
// presenter each time the menu opens, so their enabled states follow the
// session and the connection without any subscription.
class TrayIconController : public appkit::Responder,
                           public appkit::MenuDelegate,
                           public TrayIconControllerInput,
                           public TrayIconControllerModule {
 public:
  static constexpr const char* itemAction = "menuItemHandler:";

  // A click on the item while it has no menu posts `show` to `navigator`.
  TrayIconController(std::shared_ptr<TrayIconControllerOutput> output, Navigator navigator)
      : output_(std::move(output)), navigator_(std::move(navigator)) {}

  const std::shared_ptr<TrayIconControllerOutput>& output() const { return output_; }
  std::shared_ptr<appkit::StatusItem> statusItem() const override { return statusItem_; }
  const std::shared_ptr<appkit::Menu>& menu() const { return menu_; }

  void updateImage(const std::string& named) override;
  void setMenuEnabled(bool enabled) override;

  std::optional<int> numberOfItems(appkit::Menu& menu) override;
  bool updateItem(appkit::Menu& menu, const std::shared_ptr<appkit::MenuItem>& item, int index,
                  bool shouldCancel) override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<TrayIconControllerOutput> output_;
  const Navigator navigator_;
  std::shared_ptr<appkit::StatusItem> statusItem_;
  std::shared_ptr<appkit::Menu> menu_;
};

// Wires the status item's module during launch.
class TrayIconModuleBuilder {
 public:
  // The menu's entries and the bare item post their routes to `navigator`.
  static std::shared_ptr<TrayIconController> build(UserSettings& settings, const Navigator& navigator,
                                                   const TrayIconSessions& sessions = {});
};

}  // namespace vessora
