#pragma once

#include <functional>
#include <memory>

#include "ui/routes/navigator.h"

namespace vessora {

// The application on a person's desktop: real windows when there is a
// display, the status item in the tray and the program as its links'
// handler. Null without a display: the headless model runs on its own.
class DesktopSession {
 public:
  // `keepsDocked` tells the window style the person keeps, which a tray
  // that comes back restores; it is asked only once the status item is up.
  // The tray going or coming back posts its window style to `navigator`.
  static std::shared_ptr<DesktopSession> startIfDisplayed(Navigator navigator, std::function<bool()> keepsDocked);
  // Begins connecting to the display, when there is one, for the start
  // that follows: the server's answers come while the launch goes on.
  static void connectAhead();
  virtual ~DesktopSession() = default;
};

}  // namespace vessora
