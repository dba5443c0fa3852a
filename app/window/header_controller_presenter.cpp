#include "app/window/header_controller_presenter.h"

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"

namespace vessora {

HeaderControllerPresenter::HeaderControllerPresenter(Private, std::weak_ptr<HeaderControllerModuleOutput> output,
                                                     UserSettings& settings)
    : output_(std::move(output)), settings_(settings) {}

std::shared_ptr<HeaderControllerPresenter> HeaderControllerPresenter::make(
    std::weak_ptr<HeaderControllerModuleOutput> output, UserSettings& settings) {
  auto presenter = std::make_shared<HeaderControllerPresenter>(Private{}, std::move(output), settings);
  std::weak_ptr<HeaderControllerPresenter> weak = presenter;
  settings.isDockedEmitter.subscribe([weak](bool docked) {
    auto self = weak.lock();
    if (!self) return false;
    self->dockedChanged(docked);
    return true;
  });
  return presenter;
}

void HeaderControllerPresenter::viewDidLoad() {
  const auto& record = settings_.settings();
  if (auto view = viewInput_.lock()) view->updateDocked(record ? record->isDocked() : true);
}

void HeaderControllerPresenter::dockedChanged(bool docked) {
  if (auto view = viewInput_.lock()) view->updateDocked(docked);
  // The pin only means something for the popover; each change of style
  // flips it, so an undock and a dock leave it as it was.
  if (auto output = output_.lock()) {
    auto& pinned = output->pinnedPopover();
    if (pinned.value()) pinned.emit(!*pinned.value());
  }
}

}  // namespace vessora
