/*
 * Decides which rows the menu offers, gives their titles and turns each click into a route for the
 * navigator. Titles are worked out on request from the stored style, while the row list is kept
 * and rebuilt on a tray change. Both subscriptions hold the presenter weakly and look the view up
 * when they fire, so the view may be attached after `make`. Routes leave through one gate that
 * checks the coordinator is still there.
 */
#include "app/main/overlays/menu_presenter.h"

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/status_item.h"
#include "platform/dispatch/queue.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"

namespace vessora {

const char* menuItemTitleKey(MenuItem item, bool docked) {
  switch (item) {
    case MenuItem::preferences: return "header.menu.preferences";
    case MenuItem::undock: return docked ? "header.menu.undock" : "header.menu.dock";
    case MenuItem::contactUs: return "header.menu.contactus";
    case MenuItem::logout: return "header.menu.logout";
  }
  return "";
}

std::shared_ptr<MenuPresenter> MenuPresenter::make(std::weak_ptr<MenuModuleOutput> output, UserSettings& settings,
                                                   Navigator navigator, std::string supportSite,
                                                   std::shared_ptr<appkit::StatusItem> statusItem) {
  auto presenter = std::make_shared<MenuPresenter>(Private{}, std::move(output), settings, std::move(navigator),
                                                   std::move(supportSite), std::move(statusItem));
  std::weak_ptr<MenuPresenter> weak = presenter;
  // Settings may be stored on any thread; the page is the main queue's.
  settings.isDockedEmitter.subscribe([weak](bool) {
    // Only tests for expiry: a lock here could make the setter's thread the last owner and run the
    // destructor off the main queue.
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak] {
      auto self = weak.lock();
      if (auto view = self ? self->viewInput_.lock() : nullptr) view->reloadItems();
    });
    return true;
  });
  if (presenter->statusItem_) {
    presenter->trayWatch_ = presenter->statusItem_->observeInTray([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Rebuilt before the reload, since the view reads the list back through `menuItems`.
      self->menuItems_ = self->itemsOffered();
      if (auto view = self->viewInput_.lock()) view->reloadItems();
    });
  }
  return presenter;
}

MenuPresenter::MenuPresenter(Private, std::weak_ptr<MenuModuleOutput> output, UserSettings& settings,
                             Navigator navigator, std::string supportSite,
                             std::shared_ptr<appkit::StatusItem> statusItem)
    : output_(std::move(output)),
      settings_(settings),
      navigator_(std::move(navigator)),
      supportSite_(std::move(supportSite)),
      statusItem_(std::move(statusItem)) {
  // Needs `statusItem_`, so it runs once the members are set.
  menuItems_ = itemsOffered();
}

std::vector<MenuItem> MenuPresenter::itemsOffered() const {
  std::vector<MenuItem> items(allMenuItems.begin(), allMenuItems.end());
  if (statusItem_ && !statusItem_->isInTray()) std::erase(items, MenuItem::undock);
  return items;
}

bool MenuPresenter::isDocked() const {
  const auto& record = settings_.settings();
  return !record || record->isDocked();
}

std::string MenuPresenter::title(MenuItem item) const {
  return system::Bundle::main()->localizedString(menuItemTitleKey(item, isDocked()));
}

void MenuPresenter::post(const Route& route) const {
  // The output is never called; its lifetime alone decides whether a route goes out.
  if (!output_.expired()) navigator_.navigate(route);
}

void MenuPresenter::close() { post(Route::back); }

void MenuPresenter::quit() { post(Route::quit); }

void MenuPresenter::didSelectItem(int row) {
  // `row` counts the offered rows, not the enum: with the style row left out there are three, and
  // row 1 is contactUs.
  if (row < 0 || row >= static_cast<int>(menuItems_.size())) return;
  switch (menuItems_[row]) {
    case MenuItem::preferences: return post(Route::preference(std::nullopt));
    case MenuItem::undock: return post(isDocked() ? Route::undock : Route::dock);
    case MenuItem::contactUs:
      // The string itself is posted; parsing only decides whether to post.
      if (net::URL::parse(supportSite_)) post(Route::navigate(supportSite_));
      return;
    case MenuItem::logout: return post(Route::login(Route::Login::Kind::signout));
  }
}

}  // namespace vessora
