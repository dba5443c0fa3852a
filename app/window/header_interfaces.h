#pragma once

#include <memory>

#include "foundation/async/emitter.h"

namespace vessora {

enum class HeaderControllerLeftIconType { bell, back };

// The screen that hosts a bell header and gives it the popover's pinned
// state; the unread mark comes to the header from its own source.
class HeaderControllerModuleOutput {
 public:
  virtual ~HeaderControllerModuleOutput() = default;
  // Whether the popover stays open when the user clicks elsewhere; the host
  // gives it its first value and turns it into the popover's behaviour.
  // Fires on the main queue.
  virtual Emitter<bool>& pinnedPopover() = 0;
};

// The header's view controller, as its presenter drives it.
class HeaderControllerInput {
 public:
  virtual ~HeaderControllerInput() = default;
  virtual void updateDocked(bool docked) = 0;
};

// The presenter, as the header's view controller asks it.
class HeaderControllerOutput {
 public:
  virtual ~HeaderControllerOutput() = default;
  virtual void viewDidLoad() = 0;
  // Null without a host or once the host is gone.
  virtual std::shared_ptr<HeaderControllerModuleOutput> moduleOutput() const = 0;
};

}  // namespace vessora
