#pragma once

#include <memory>

namespace vessora {

// The application on a person's desktop: real windows when there is a
// display, the status item in the tray and the program as its links'
// handler. Null without a display: the headless model runs on its own.
class DesktopSession {
 public:
  static std::shared_ptr<DesktopSession> startIfDisplayed();
  virtual ~DesktopSession() = default;
};

}  // namespace vessora
