/*
 * Carries one content controller between a popover and a window, so that docking and undocking
 * keep the same screens. Outside a move one of the two containers is null, and that decides which
 * branch each method takes. The status item comes from the tray module and gives the popover its
 * anchor and the window its position.
 */
#include "app/shell_containers.h"

#include "app/window/application_popover.h"
#include "app/window/application_window_controller.h"
#include "app/window/tray_icon_interfaces.h"
#include "foundation/support/constants.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/window.h"

namespace vessora {

ShellContainers::ShellContainers(std::shared_ptr<ApplicationPopover> popover,
                                 std::shared_ptr<ApplicationWindowController> window,
                                 std::shared_ptr<TrayIconControllerModule> tray, UserSettings& settings)
    : popover_(std::move(popover)), window_(std::move(window)), tray_(std::move(tray)), settings_(settings) {
  // Held here as well, so the content outlives the container it came from during a move.
  content_ = popover_ ? popover_->controller() : window_ ? window_->controller() : nullptr;
}

std::shared_ptr<ViewControllersStackManager> ShellContainers::stackManager() const {
  if (popover_) return popover_->stackManager();
  return window_ ? window_->stackManager() : nullptr;
}

// Returns false, with nothing shown, when the window style is in use or the status item has no
// button to hang from.
bool ShellContainers::showPopover() {
  auto item = tray_ ? tray_->statusItem() : nullptr;
  auto button = item ? item->button() : nullptr;
  if (!popover_ || !button) return false;
  popover_->show(button->bounds(), button, appkit::RectEdge::minY);
  return true;
}

std::optional<appkit::Point> ShellContainers::statusButtonWindowCentre() const {
  auto item = tray_ ? tray_->statusItem() : nullptr;
  auto button = item ? item->button() : nullptr;
  auto window = button ? button->window() : nullptr;
  if (!window) return std::nullopt;
  const auto frame = window->frame();
  // A frame at (100, 900) of 30 by 24 gives the centre (115, 912).
  return appkit::Point{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

void ShellContainers::showWindow(appkit::Point anchor, bool keepPosition) {
  if (window_) window_->show(nullptr, anchor, keepPosition);
}

bool ShellContainers::moveContentToWindow() {
  if (!popover_ || !content_) return false;
  // The popover lets go of the content before it closes and before the window is built around it.
  popover_->setContentViewController(nullptr);
  popover_->close();
  window_ = ApplicationWindowController::make(content_, windowContentWidth, windowContentHeight);
  popover_.reset();
  return true;
}

bool ShellContainers::moveContentToPopover() {
  // Without a window there is nothing to move: false tells the caller that the style has not
  // changed.
  if (!window_ || !content_) return false;
  popover_ = ApplicationPopover::make(content_, windowContentWidth, windowContentHeight);
  if (auto window = window_->window()) window->setContentViewController(nullptr);
  window_->close();
  // A popover fresh from a move starts unpinned, whatever was set on an earlier one.
  popover_->setBehavior(appkit::PopoverBehavior::transient);
  window_.reset();
  return true;
}

void ShellContainers::markUndocked() {
  // Undocked because no tray would show the item: the stored style stays
  // the person's, for the next start and for when a tray comes.
  const auto item = tray_ ? tray_->statusItem() : nullptr;
  // An item that exists but sits in no tray stops the write; with no item at all the style is
  // still stored.
  if (item && !item->isInTray()) return;
  if (window_) window_->markUndocked(settings_);
}

void ShellContainers::markDocked() {
  if (popover_) popover_->markDocked(settings_);
}

void ShellContainers::setPopoverPinned(bool pinned) {
  if (popover_) {
    popover_->setBehavior(pinned ? appkit::PopoverBehavior::applicationDefined : appkit::PopoverBehavior::transient);
  }
}

bool ShellContainers::isPopoverPinned() const {
  // The popover's behaviour is itself the record of the pin, so there is no separate flag to keep
  // in step, and the window style answers false.
  return popover_ && popover_->behavior() == appkit::PopoverBehavior::applicationDefined;
}

}  // namespace vessora
