/*
 * Links the interactor's emitters to the coordinator and answers the list screen's questions. Each
 * frame to be raised becomes local notices on the coordinator's scheduler, each list change
 * reloads the screen, and the push service starting to receive refreshes the customer record.
 * Messages are marked read when the list appears or changes while shown, or when the screen asks.
 * The interactor must not be null, whereas the customer module may be and the coordinator may
 * already be gone.
 */
#include "messaging/notifications/notification_presenter.h"

#include "account/customer_module.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

std::shared_ptr<NotificationPresenter> NotificationPresenter::make(
    std::shared_ptr<NotificationInteractorInput> interactor, std::shared_ptr<CustomerModuleInput> customerModule,
    std::weak_ptr<NotificationModuleOutput> output) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto presenter = std::make_shared<NotificationPresenter>(Private{}, std::move(interactor),
                                                           std::move(customerModule), std::move(output));
  // Binding waits until the shared pointer exists: weak_from_this() is still empty inside the
  // constructor, and reactions bound there would drop themselves at the first event.
  presenter->bindInteractor();
  return presenter;
}

NotificationPresenter::NotificationPresenter(Private, std::shared_ptr<NotificationInteractorInput> interactor,
                                             std::shared_ptr<CustomerModuleInput> customerModule,
                                             std::weak_ptr<NotificationModuleOutput> output)
    : output_(std::move(output)), interactor_(std::move(interactor)), customerModule_(std::move(customerModule)) {}

// Each reaction holds the presenter weakly and drops itself once it is gone.
template <typename T, typename F>
static void bind(Emitter<T>& emitter, std::weak_ptr<NotificationPresenter> weak, F react) {
  emitter.subscribe([weak, react](const T& value) {
    // The locked pointer is held until the reaction returns, so the presenter cannot be destroyed
    // halfway through it.
    auto self = weak.lock();
    if (!self) return false;
    react(*self, value);
    return true;
  });
}

void NotificationPresenter::bindInteractor() {
  auto weak = weak_from_this();
  bind(interactor_->serviceReceiving(), weak,
       [](NotificationPresenter& self, bool receiving) { self.serviceReceivingChanged(receiving); });
  // The emitted list is ignored because the rows are read from the interactor itself, through
  // cellModel and numberOfNotifications.
  bind(interactor_->notificationsEmitter(), weak,
       [](NotificationPresenter& self, const std::vector<NotificationModel>&) { self.notificationsChanged(); });
  bind(interactor_->localNotificationsEmitter(), weak,
       [](NotificationPresenter& self, const std::vector<NotificationModel>& models) { self.schedule(models); });
}

void NotificationPresenter::serviceReceivingChanged(bool receiving) {
  // Acts only on the change to receiving, and only refreshes a customer record that is already
  // there; it does not fetch a first one.
  if (!receiving || !customerModule_ || !customerModule_->customer()) return;
  // The module publishes the new record itself; its outcome matters not here.
  customerModule_->loadCustomerData()->observe([](const Result<Customer>&) {});
}

void NotificationPresenter::notificationsChanged() {
  auto output = output_.lock();
  // Without a coordinator there is no screen, so the messages stay unread.
  if (!output) return;
  // A list on screen shows the new rows before they count as read; one off
  // screen is only brought up to date, since nobody has seen its rows.
  output->reloadList();
  if (output->isListShown()) interactor_->markAllRead();
}

void NotificationPresenter::listDidAppear() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Catches up on messages that came while the list was off screen, which notificationsChanged
  // left unread.
  if (hasNotifications()) interactor_->markAllRead();
}

// The subject serves as both subject and title, and the date is the sending time, which is always
// present, unlike the creation time. User name, slug, creation and expiry are not carried over.
NotificationLocal NotificationPresenter::localNotice(const NotificationModel& model) {
  NotificationLocal notice;
  notice.subject = model.subject;
  notice.date = model.sentDate;
  notice.kind = NotificationLocal::Kind::interval;
  notice.actions = model.actions;
  notice.title = model.subject;
  notice.body = model.body;
  notice.isVPNActive = model.isVpnActive;
  notice.loginUrlPath = model.urlPath;
  notice.trafficTotalMb = model.trafficTotalMb;
  notice.trafficLeftMb = model.trafficLeftMb;
  notice.localIp = model.localIp;
  return notice;
}

void NotificationPresenter::schedule(const std::vector<NotificationModel>& models) {
  auto output = output_.lock();
  if (!output) return;
  std::vector<NotificationLocal> notices;
  for (const auto& model : models) notices.push_back(localNotice(model));
  // One frame goes out as one list in its own order, so a subscriber gets all its notices
  // together.
  output->scheduler().emit(std::move(notices));
}

std::optional<NotificationCellModel> NotificationPresenter::cellModel(std::ptrdiff_t index) const {
  const auto& notifications = interactor_->notifications();
  // The sign is tested before the cast, which would turn -1 into a huge index. With two messages,
  // 0 and 1 give a row while -1 and 2 give nullopt, so a screen asking with an outdated index gets
  // no row.
  if (index < 0 || static_cast<std::size_t>(index) >= notifications.size()) return std::nullopt;
  const auto& model = notifications[static_cast<std::size_t>(index)];
  // The texts are copied, so a row stays valid when the interactor's list changes.
  return NotificationCellModel{model.subject, model.sentDate, model.body};
}

void NotificationPresenter::closeList() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto output = output_.lock()) output->closeList();
}

}  // namespace vessora
