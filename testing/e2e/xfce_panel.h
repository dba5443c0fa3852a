#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "testing/e2e/desktop_hand.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

// The desktop a person on XFCE has, on a display of the test's: XFCE's
// panel along the top of the screen with the application menu at its left
// end and the tray at its right, and, when asked, XFCE's window manager.
// The panel's tray is the session bus's watcher of status items. Both end
// with the object.
class XfcePanel {
 public:
  // The window manager first, then the panel, each waited for until it
  // runs (the panel: until its tray watches for items).
  XfcePanel(const DesktopHand& hand, const std::string& display, bool withWindowManager);
  ~XfcePanel();
  XfcePanel(const XfcePanel&) = delete;
  XfcePanel& operator=(const XfcePanel&) = delete;

  // The panel's bar on the screen, once it shows.
  std::optional<DesktopHand::Box> bar(const DesktopHand& hand,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Where the tray shows a status item's picture (the one item there), once
  // it does.
  std::optional<DesktopHand::Box> trayIcon(const DesktopHand& hand,
                                           std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // False when either never came.
  bool started() const { return started_; }

 private:
  std::unique_ptr<SpawnedProgram> windowManager_;
  std::unique_ptr<SpawnedProgram> panel_;
  bool started_ = false;
};

}  // namespace vessora::testing
