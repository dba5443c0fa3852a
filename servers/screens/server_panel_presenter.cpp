/*
 * Keeps the selected-location panel in step with the main screen and turns a click on it into a
 * route. An update from the main screen leads to refresh, which reads the selection and the
 * customer anew, makes a state of them and has apply pass it to the view. A click takes its own
 * path and reads the customer again, so it does not depend on the state last shown. The main
 * screen and the view are held weakly, and a call that finds its one gone does nothing.
 */
#include "servers/screens/server_panel_presenter.h"

#include "platform/dispatch/thread_check.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "servers/list/country_resolver.h"
#include "ui/routes/openable_link.h"

namespace vessora {

namespace {

bool overQuota(const std::optional<Customer>& customer) {
  return customer && customer->plan && customer->plan->kind == Customer::Plan::Kind::overquota;
}

}  // namespace

ServerPanelPresenter::ServerPanelPresenter(Private, std::weak_ptr<ServerPanelOutput> output, Navigator navigator)
    : output_(std::move(output)), navigator_(std::move(navigator)) {}

std::shared_ptr<ServerPanelPresenter> ServerPanelPresenter::make(std::weak_ptr<ServerPanelOutput> output,
                                                                 Navigator navigator) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto presenter = std::make_shared<ServerPanelPresenter>(Private{}, output, std::move(navigator));
  if (auto source = output.lock()) {
    // The handler holds the presenter weakly, so subscribing does not keep it alive. It answers
    // false once the presenter is gone and true until then, even if there was nothing to refresh.
    source->updateEmitter().subscribe([weak = std::weak_ptr(presenter)](const Void&) {
      auto self = weak.lock();
      if (!self) return false;
      if (self->output_.lock()) self->refresh();
      return true;
    });
  }
  return presenter;
}

void ServerPanelPresenter::refresh() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto output = output_.lock();
  if (!output) return;
  const auto record = output->selectedRecord();
  if (!record) {
    apply({ServerPanelState::Undefined{}});
    return;
  }
  const ServerPanelState::Location location{record->countryCode, record->city};
  if (overQuota(output->customer())) {
    apply({ServerPanelState::Overqoute{location}});
  } else {
    apply({ServerPanelState::Selected{location}});
  }
}

void ServerPanelPresenter::apply(const ServerPanelState& state) {
  auto view = view_.lock();
  if (!view) return;
  std::visit(
      [&](const auto& shown) {
        // Selected and Overqoute both derive from Location, so one branch can show either.
        if constexpr (std::is_same_v<std::decay_t<decltype(shown)>, ServerPanelState::Undefined>) {
          view->hide();
        } else {
          view->enableSelection();
          view->show(CountryResolver::name(shown.country), shown.city);
        }
      },
      state.value);
}

Route ServerPanelPresenter::clickRoute(const std::optional<Customer>& customer) {
  // Past this line the customer is known to exist, which makes the dereference below valid. A
  // missing customer or plan goes to the list.
  if (!overQuota(customer)) return Route::servers;
  const auto bundle = system::Bundle::main();
  // The link comes from the account service: it goes to the dialog only
  // when the shell's opener would open it at all.
  const auto& link = customer->loginUrl;
  std::optional<std::string> action;
  // A link that fails either test leaves the action empty; the dialog is still shown.
  if (link && isOpenableLink(*link) && net::URL::parse(*link)) action = *link;
  return Route::modal(Route::ModalSettings::makeImage("connection.lock",
                                                      bundle->localizedString("modal.overquota.server.title"),
                                                      bundle->localizedString("modal.overquota.server.button"),
                                                      std::move(action)));
}

void ServerPanelPresenter::didClick() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto output = output_.lock();
  if (!output) return;
  const auto route = clickRoute(output->customer());
  // Without a coordinator to take it, the route is dropped here.
  if (output->hasModuleOutput()) navigator_.navigate(route);
}

}  // namespace vessora
