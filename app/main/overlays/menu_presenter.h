#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/main/overlays/menu_interfaces.h"
#include "ui/routes/navigator.h"
#include "ui/routes/route.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

class UserSettings;

// Turns the page's clicks into routes; the page itself changes no setting.
// Follows the stored window style so the style row always names the move
// it would make, and leaves the row out while no tray shows the status
// item: the window is free then and has nothing to dock under.
class MenuPresenter final : public MenuControllerOutput, public std::enable_shared_from_this<MenuPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The rows post their routes to `navigator`; `supportSite` is the page
  // the contact row opens; `statusItem` (may be null) the item the
  // interface docks under.
  static std::shared_ptr<MenuPresenter> make(std::weak_ptr<MenuModuleOutput> output, UserSettings& settings,
                                             Navigator navigator, std::string supportSite,
                                             std::shared_ptr<appkit::StatusItem> statusItem = nullptr);
  MenuPresenter(Private, std::weak_ptr<MenuModuleOutput> output, UserSettings& settings, Navigator navigator,
                std::string supportSite, std::shared_ptr<appkit::StatusItem> statusItem);

  void setViewInput(std::weak_ptr<MenuControllerInput> viewInput) { viewInput_ = std::move(viewInput); }

  const std::vector<MenuItem>& menuItems() const override { return menuItems_; }
  std::string title(MenuItem item) const override;
  void close() override;
  void quit() override;
  void didSelectItem(int row) override;

 private:
  bool isDocked() const;
  void post(const Route& route) const;
  std::vector<MenuItem> itemsOffered() const;

  std::weak_ptr<MenuModuleOutput> output_;
  std::weak_ptr<MenuControllerInput> viewInput_;
  std::vector<MenuItem> menuItems_;
  UserSettings& settings_;
  const Navigator navigator_;
  std::string supportSite_;
  std::shared_ptr<appkit::StatusItem> statusItem_;
  std::shared_ptr<void> trayWatch_;
};

}  // namespace vessora
