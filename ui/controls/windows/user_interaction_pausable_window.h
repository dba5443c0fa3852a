#pragma once

#include <string_view>

#include "platform/appkit/window.h"

namespace vessora {

// The preferences window: a plain window that never offers or performs the
// show-toolbar command, whoever installs a handler for it, because the
// preferences keep their own top bar in place of a toolbar. Borderless as
// it is, it takes the keyboard: its panes have fields to type in.
class UserInteractionPausableWindow : public appkit::Window {
 public:
  static constexpr std::string_view toggleToolbarShownAction = "toggleToolbarShown:";

  using appkit::Window::Window;

  bool canBecomeKeyWindow() const override { return true; }

  bool isUserInteractionEnabled = true;

  bool respondsToAction(std::string_view action) const override;
  bool tryToPerform(std::string_view action, const std::shared_ptr<appkit::Object>& sender) override;
};

}  // namespace vessora
