#pragma once

#include <memory>
#include <string>

#include "app/main/overlays/menu_interfaces.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"
#include "ui/routes/navigator.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

class MenuController;
class UserSettings;

// What the menu page needs beyond the stack it lies over.
struct MenuPageParts {
  UserSettings* settings = nullptr;  // the stored window style; required
  // The web page of the contact row; nothing opens when it is no URL.
  std::string supportSite = "https://support.vessora.net/home/";
  // The item the interface docks under; while no tray shows it the window
  // cannot dock. None: it can.
  std::shared_ptr<appkit::StatusItem> statusItem;
  // Where the page's rows post their routes.
  Navigator navigator;
};

// Opens the menu page over the top screen when the header asks for it and
// removes it when the chain goes back past it. Made anew for each opening
// by the route factory. Main thread only.
class MenuCoordinator final : public CoordinatorProtocol,
                              public MenuModuleOutput,
                              public std::enable_shared_from_this<MenuCoordinator> {
 public:
  MenuCoordinator(std::weak_ptr<ViewControllersStackManager> stackManager, MenuPageParts parts)
      : stackManager_(std::move(stackManager)), parts_(std::move(parts)) {}

  // Dialogs are always taken by the dialog's own coordinator first, so this
  // never decides where one goes; every menu route makes a new page.
  bool canHandle(const Route& route) override { return route.is(Route::Case::modal); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  const std::shared_ptr<MenuController>& activeMenu() const { return activeMenu_; }

 private:
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  MenuPageParts parts_;
  std::shared_ptr<MenuController> activeMenu_;
};

}  // namespace vessora
