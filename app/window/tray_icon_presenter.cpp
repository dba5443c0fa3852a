#include "app/window/tray_icon_presenter.h"

#include "account/session.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/system/bundle.h"
#include "ui/routes/navigate.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

bool hasSessionRecord(const TrayIconSessions& sessions) {
  auto session = sessions.session ? sessions.session() : nullptr;
  return session && session->currentRecord();
}

// Signed in, with a protocol service in exactly `state`; every passing
// state (connecting, disconnecting, ...) offers neither connect nor
// disconnect.
bool serviceIs(const TrayIconSessions& sessions, VPNConnectionState::Case state) {
  if (!hasSessionRecord(sessions)) return false;
  auto vpn = sessions.vpnSession ? sessions.vpnSession() : nullptr;
  auto service = vpn ? vpn->currentVPN() : nullptr;
  return service && service->state().is(state);
}

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

}  // namespace

TrayIconPresenter::TrayIconPresenter(Private, UserSettings& settings, const TrayIconSessions& sessions)
    : settings_(settings),
      menu_{
          {localized("tray.menu.connect"), Route::connect, std::nullopt,
           [sessions] { return serviceIs(sessions, VPNConnectionState::Case::disconnected); }},
          {localized("tray.menu.disconnect"), Route::disconnect, std::nullopt,
           [sessions] { return serviceIs(sessions, VPNConnectionState::Case::connected); }},
          {"-", std::nullopt, std::nullopt, nullptr},
          {localized("tray.menu.options"), Route::preference(std::nullopt), std::nullopt,
           [sessions] { return hasSessionRecord(sessions); }},
      } {}

std::shared_ptr<TrayIconPresenter> TrayIconPresenter::make(UserSettings& settings, const TrayIconSessions& sessions) {
  auto presenter = std::make_shared<TrayIconPresenter>(Private{}, settings, sessions);
  std::weak_ptr<TrayIconPresenter> weak = presenter;
  settings.isDockedEmitter.subscribe([weak](bool docked) {
    auto self = weak.lock();
    if (!self) return false;
    if (auto view = self->viewInput_.lock()) view->setMenuEnabled(!docked);
    return true;
  });
  return presenter;
}

void TrayIconPresenter::viewDidLoad() {
  auto view = viewInput_.lock();
  if (!view) return;
  view->updateImage(trayImage);
  const auto& record = settings_.settings();
  view->setMenuEnabled(record && !record->isDocked());
}

std::optional<MenuRecord> TrayIconPresenter::item(int index) const {
  if (index < 0 || index >= numberOfItems()) return std::nullopt;
  return menu_[static_cast<std::size_t>(index)];
}

void TrayIconPresenter::didSelectItem(int index) {
  auto record = item(index);
  if (record && record->route) navigate(*record->route);
}

}  // namespace vessora
