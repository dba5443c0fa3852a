#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/types.h"

namespace vessora {

class ViewControllersStackManager;

// The two window styles as the application coordinator drives them: the
// docked popover under the status item, or the free window. Exactly one is
// present; dock and undock hand the same content to the other one.
class WindowContainers {
 public:
  virtual ~WindowContainers() = default;

  // The content's view-controller stack, whichever container holds it.
  virtual std::shared_ptr<ViewControllersStackManager> stackManager() const = 0;
  virtual bool hasPopover() const = 0;
  virtual bool hasWindow() const = 0;

  // Opens the popover under the status item's button; false when the item
  // has no button (nothing is shown).
  virtual bool showPopover() = 0;
  // The centre of the frame of the status button's window, in screen
  // points; absent without a button or a window.
  virtual std::optional<appkit::Point> statusButtonWindowCentre() const = 0;
  // Places the window under `anchor` (unless `keepPosition`, or it is key
  // already) and shows it.
  virtual void showWindow(appkit::Point anchor, bool keepPosition) = 0;

  // Moves the content into a new window (closing the popover), or into a new
  // transient popover (closing the window). False, changing nothing, when
  // the style is the asked one already or there is no content.
  virtual bool moveContentToWindow() = 0;
  virtual bool moveContentToPopover() = 0;
  // Stores and announces the style once the move is shown.
  virtual void markUndocked() = 0;
  virtual void markDocked() = 0;

  // Whether the popover stays open on clicks elsewhere (pinned) or is
  // transient.
  virtual void setPopoverPinned(bool pinned) = 0;
  virtual bool isPopoverPinned() const = 0;
};

}  // namespace vessora
