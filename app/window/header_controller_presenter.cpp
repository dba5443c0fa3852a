#include "app/window/header_controller_presenter.h"

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/status_item.h"
#include "platform/dispatch/queue.h"

namespace vessora {

HeaderControllerPresenter::HeaderControllerPresenter(Private, std::weak_ptr<HeaderControllerModuleOutput> output,
                                                     UserSettings& settings,
                                                     std::shared_ptr<appkit::StatusItem> statusItem)
    : output_(std::move(output)), settings_(settings), statusItem_(std::move(statusItem)) {}

std::shared_ptr<HeaderControllerPresenter> HeaderControllerPresenter::make(
    std::weak_ptr<HeaderControllerModuleOutput> output, UserSettings& settings,
    std::shared_ptr<appkit::StatusItem> statusItem) {
  auto presenter =
      std::make_shared<HeaderControllerPresenter>(Private{}, std::move(output), settings, std::move(statusItem));
  std::weak_ptr<HeaderControllerPresenter> weak = presenter;
  // Settings may be stored on any thread; the header is the main queue's.
  settings.isDockedEmitter.subscribe([weak](bool docked) {
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak, docked] {
      if (auto self = weak.lock()) self->dockedChanged(docked);
    });
    return true;
  });
  if (presenter->statusItem_) {
    // The popover's pin is left alone: no style the person chose changed.
    presenter->trayWatch_ = presenter->statusItem_->observeInTray([weak] {
      auto self = weak.lock();
      auto view = self ? self->viewInput_.lock() : nullptr;
      if (view) view->updateDocked(self->shownDocked(self->storedDocked()));
    });
  }
  return presenter;
}

bool HeaderControllerPresenter::storedDocked() const {
  const auto& record = settings_.settings();
  return record ? record->isDocked() : true;
}

bool HeaderControllerPresenter::shownDocked(bool docked) const {
  return docked && (!statusItem_ || statusItem_->isInTray());
}

void HeaderControllerPresenter::viewDidLoad() {
  if (auto view = viewInput_.lock()) view->updateDocked(shownDocked(storedDocked()));
}

void HeaderControllerPresenter::dockedChanged(bool docked) {
  if (auto view = viewInput_.lock()) view->updateDocked(shownDocked(docked));
  // The pin only means something for the popover; each change of style
  // flips it, so an undock and a dock leave it as it was.
  if (auto output = output_.lock()) {
    auto& pinned = output->pinnedPopover();
    if (pinned.value()) pinned.emit(!*pinned.value());
  }
}

}  // namespace vessora
