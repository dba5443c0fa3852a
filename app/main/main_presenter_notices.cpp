// The main presenter's modals, local notices and banner messages.
#include <algorithm>

#include "account/customer_module.h"
#include "app/main/main_presenter.h"
#include "foundation/store/core_data_coordinator.h"
#include "platform/dispatch/queue.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "vpn/engine/open_vpn_console.h"

namespace vessora {
namespace {

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

// The text only when it forms a URL; the shell's opener decides later
// whether the link may be opened at all.
std::optional<std::string> actionLink(const std::optional<std::string>& text) {
  if (!text || !net::URL::parse(*text)) return std::nullopt;
  return text;
}

}  // namespace

void MainPresenter::watchStore() {
  if (!environment_.store) return;
  // The listener hears the store on another thread; the one of the newest
  // main screen replaces that of the one before.
  environment_.store->setFailureListener([weak = weak_from_this()] {
    dispatch::Queue::main().async([weak] {
      if (auto self = weak.lock()) self->tellStoreFailure();
    });
  });
  // A store that failed before the screen was up (a full disk at start) is
  // told now, when the person can see it.
  tellStoreFailure();
}

void MainPresenter::tellStoreFailure() {
  // Once a run: every write fails on a full disk, and the store keeps what
  // it could not write until there is room.
  if (!output_.lock() || !environment_.store->takeFailureToTell()) return;
  route(Route::modal(Route::ModalSettings::makeNotification(true, localized("modal.store.unsaved"))));
}

void MainPresenter::presentModal(const std::string& title, const std::string& description,
                                 const std::string& buttonTitle, const std::optional<std::string>& action) {
  route(Route::modal(Route::ModalSettings::makeModal(title, description, buttonTitle, action)));
}

void MainPresenter::handleCustomerUpdate(const std::optional<Customer>& customer) {
  if (customer) return handleCustomer(*customer);
  presentModal(localized("modal.customer.title"), localized("modal.customer.description"),
               localized("modal.customer.button"), std::string(kCustomerLink));
}

void MainPresenter::showTrafficModal(const Customer& customer) {
  presentModal(localized("modal.traffic.title"), localized("modal.traffic.description"),
               localized("modal.traffic.button"), actionLink(customer.loginUrl));
}

void MainPresenter::postNoticeModal(const NotificationLocal& notice) {
  if (notice.subject.empty() || notice.body.empty()) return;
  route(Route::modal(Route::ModalSettings::makeNotification(false, notice.body)));
}

void MainPresenter::handleLocalNotifications(const std::vector<NotificationLocal>& notices) {
  if (notices.empty()) return;
  auto sorted = notices;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NotificationLocal& a, const NotificationLocal& b) { return a.date > b.date; });
  const auto& notice = sorted.front();
  if (!notice.isVPNActive) {
    presentModal(notice.title, notice.body, localized("modal.traffic.button"), actionLink(notice.loginUrlPath));
    disconnect();
    return;
  }
  if (notice.actions.empty()) {
    trafficEmitter_.emit(TrafficPanelData{notice.trafficTotalMb, notice.trafficLeftMb});
    if (notificationPanel_) showLocalNotification(notice, *notificationPanel_);
    return;
  }
  std::optional<NotificationLocal::Action> action;
  for (const auto& code : notice.actions) {
    if ((action = NotificationLocal::action(code))) break;
  }
  if (!action) return;
  switch (*action) {
    case NotificationLocal::Action::passReset:
      postNoticeModal(notice);
      disconnect();
      dispatch::Queue::main().asyncAfter(dispatch::seconds(kSignOutDelay),
                                         [self = shared_from_this()] { self->signOutWithPrefill(); });
      return;
    case NotificationLocal::Action::conlimit: {
      if (!notice.localIp) return;
      postNoticeModal(notice);
      const auto addresses = environment_.interfaceAddresses ? environment_.interfaceAddresses()
                                                             : std::vector<std::string>{};
      if (std::find(addresses.begin(), addresses.end(), *notice.localIp) == addresses.end()) disconnect();
      return;
    }
  }
}

void MainPresenter::signOutWithPrefill() { route(Route::login(Route::Login::Kind::signoutPrefill)); }

void MainPresenter::showLocalNotification(const NotificationLocal& notice, NotificationPanelViewInput& panel) {
  // The notice takes the banner; the next attempt must not hide it.
  noAnswerShown_ = false;
  noticeShown_ = true;
  showPanelMessage(panel, panelMessage(notice));
}

void MainPresenter::tellAttemptFailure(const VPNConnectionState& state) {
  // A notice on the banner is changed by the next notice only.
  if (!notificationPanel_ || noticeShown_) return;
  const auto& error = state.vpnError();
  if (state.is(VPNConnectionState::Case::error) && error && open_vpn_console::isNoAnswer(*error)) {
    // A connect that waited its whole time for a server that never
    // answered ends like any other "Not connected": this says why.
    noAnswerShown_ = true;
    showPanelMessage(*notificationPanel_, NotificationPanelMessage::error(localized("connection.error.noAnswer")));
  } else if (noAnswerShown_ && state.is(VPNConnectionState::Case::prepare)) {
    // A new attempt is under way; the last one's reason is old news.
    noAnswerShown_ = false;
    showPanelMessage(*notificationPanel_, NotificationPanelMessage::none());
  }
}

void MainPresenter::notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel) {
  notificationPanel_ = panel;
  if (catalogueFailed_) {
    // An empty screen must say why it is empty; the next customer record
    // loads again.
    showPanelMessage(*panel, NotificationPanelMessage::error(localized("main.catalogue.error")));
    return;
  }
  auto output = output_.lock();
  noticeShown_ = showLastScheduledNotice(*panel, output ? output->scheduler().value() : std::nullopt);
}

}  // namespace vessora
