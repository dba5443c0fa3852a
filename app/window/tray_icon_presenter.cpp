/*
 * Holds the menu's fixed entries, decides which are enabled and turns a chosen index into a route.
 * The window style reaches the view in two ways: viewDidLoad reads the stored record once, and the
 * subscription made in `make` passes on later changes through the main queue. Enabling is worked
 * out on demand from the session and the engine, so nothing here has to be refreshed when they
 * change.
 */
#include "app/window/tray_icon_presenter.h"

#include "account/session.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/queue.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

bool hasSessionRecord(const TrayIconSessions& sessions) {
  auto session = sessions.session ? sessions.session() : nullptr;
  return session && session->currentRecord();
}

// Signed in, and the engine takes the press now.
bool signedInAndTaken(const TrayIconSessions& sessions, const std::function<bool()>& engineTakes) {
  // The session is asked first, so the engine's callback is not run for a signed-out user, and an
  // absent callback counts as a refusal.
  return hasSessionRecord(sessions) && engineTakes && engineTakes();
}

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

}  // namespace

// Each decision keeps its own copy of the callbacks and calls them when asked, so a session made
// after this constructor is still found. The settings are held by reference and must outlive the
// presenter.
TrayIconPresenter::TrayIconPresenter(Private, UserSettings& settings, Navigator navigator,
                                     const TrayIconSessions& sessions)
    : settings_(settings),
      navigator_(std::move(navigator)),
      menu_{
          {localized("tray.menu.connect"), Route::connect, std::nullopt,
           [sessions] { return signedInAndTaken(sessions, sessions.pressConnects); }},
          {localized("tray.menu.disconnect"), Route::disconnect, std::nullopt,
           [sessions] { return signedInAndTaken(sessions, sessions.pressEnds); }},
          {"-", std::nullopt, std::nullopt, nullptr},
          {localized("tray.menu.options"), Route::preference(std::nullopt), std::nullopt,
           [sessions] { return hasSessionRecord(sessions); }},
      } {}

std::shared_ptr<TrayIconPresenter> TrayIconPresenter::make(UserSettings& settings, Navigator navigator,
                                                           const TrayIconSessions& sessions) {
  auto presenter = std::make_shared<TrayIconPresenter>(Private{}, settings, std::move(navigator), sessions);
  std::weak_ptr<TrayIconPresenter> weak = presenter;
  // Settings may be stored on any thread; the tray is the main queue's.
  settings.isDockedEmitter.subscribe([weak](bool docked) {
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak, docked] {
      // Locked again here, because the presenter or its view may have gone between the
      // announcement and this turn of the queue.
      auto self = weak.lock();
      if (auto view = self ? self->viewInput_.lock() : nullptr) view->setMenuEnabled(!docked);
    });
    return true;
  });
  return presenter;
}

void TrayIconPresenter::viewDidLoad() {
  auto view = viewInput_.lock();
  if (!view) return;
  view->updateImage(trayImage);
  const auto& record = settings_.settings();
  // Without a record the menu stays off, as if docked.
  view->setMenuEnabled(record && !record->isDocked());
}

std::optional<MenuRecord> TrayIconPresenter::item(int index) const {
  // Checked before the cast, which would turn -1 into a huge index. With four entries, 0 to 3 are
  // valid.
  if (index < 0 || index >= numberOfItems()) return std::nullopt;
  return menu_[static_cast<std::size_t>(index)];
}

void TrayIconPresenter::didSelectItem(int index) {
  auto record = item(index);
  // The separator has a record but no route, so choosing it does nothing.
  if (record && record->route) navigator_.navigate(*record->route);
}

}  // namespace vessora
