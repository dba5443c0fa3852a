/*
 * Turns each kind of dialog settings into one configure() call on the shared controller, after
 * attaching it to the screen. The link kept from the settings is what the button later posts as a
 * route.
 */
#include "app/main/overlays/modal_presenter.h"

#include "foundation/logging/comet.h"

namespace vessora {

void ModalPresenter::show(const Route::ModalSettings& settings) {
  using Kind = Route::ModalSettings::Kind;
  viewInput_->present();
  switch (settings.kind) {
    case Kind::closable:
    case Kind::modal: {
      const bool closable = settings.kind == Kind::closable;
      viewInput_->configure(closable, std::nullopt, settings.title, settings.description, settings.buttonTitle);
      actionUrl_ = settings.action;
      return;
    }
    case Kind::modalNotification:
      // A notification carries its message in the settings' title, which is shown as the
      // description, with no title or button.
      viewInput_->configure(settings.closable, std::nullopt, std::nullopt, settings.title, std::nullopt);
      return;
    case Kind::image:
      viewInput_->configure(true, settings.named, settings.title, std::string(), settings.buttonTitle);
      actionUrl_ = settings.action;
      return;
  }
}

void ModalPresenter::performAction() {
  // Returns before the event, so a press that opens no link is not counted either.
  if (!actionUrl_ || output_.expired()) return;
  if (events_) {
    events_->event("statistic.upgradeButton", {{"extradata", coding::AnyDictionary{{"screen_id", "overlay"}}}},
                   std::nullopt);
  }
  // The link may come from a customer record; the shell's opener decides
  // which schemes leave the application. The dialog stays open.
  navigator_.navigate(Route::navigate(*actionUrl_));
}

}  // namespace vessora
