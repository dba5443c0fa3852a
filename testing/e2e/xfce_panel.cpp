#include "testing/e2e/xfce_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <systemd/sd-bus.h>

#include "testing/eventually.h"

namespace vessora::testing {

namespace {

// One panel, the height of XFCE's own, across the top: the application
// menu, a space, the tray.
constexpr const char* kPanelSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="applicationsmenu"/>
    <property name="plugin-2" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-3" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

// A pixel of the item's light picture on the panel's dark bar.
bool light(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xff) > 0xc0 && ((pixel >> 8) & 0xff) > 0xc0 && (pixel & 0xff) > 0xc0;
}

// Whether some program owns `name` on the session bus.
bool owned(const char* name) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  const int has = sd_bus_get_name_creds(bus, name, 0, nullptr);
  sd_bus_flush_close_unref(bus);
  return has >= 0;
}

}  // namespace

XfcePanel::XfcePanel(const DesktopHand& hand, const std::string& display, bool withWindowManager) {
  // The settings service reads the panel's layout from the test's home.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path folder =
      std::filesystem::path(config ? config : std::string(std::getenv("HOME")) + "/.config") / "xfce4" / "xfconf" /
      "xfce-perchannel-xml";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "xfce4-panel.xml") << kPanelSettings;
  const std::string onDisplay = "DISPLAY=" + display;
  if (withWindowManager) {
    windowManager_ = std::make_unique<SpawnedProgram>("/usr/bin/env",
                                                      std::vector<std::string>{onDisplay, "xfwm4", "--compositor=off"});
    if (!eventually([&] { return hand.windowManagerRuns(); }, std::chrono::seconds(60))) return;
  }
  panel_ = std::make_unique<SpawnedProgram>("/usr/bin/env", std::vector<std::string>{onDisplay, "xfce4-panel"});
  // A program started before the tray watches for items shows a window in
  // its place.
  started_ = eventually([] { return owned("org.kde.StatusNotifierWatcher"); }, std::chrono::seconds(60));
}

XfcePanel::~XfcePanel() {
  // The panel before the window manager that frames it.
  panel_.reset();
  windowManager_.reset();
}

std::optional<DesktopHand::Box> XfcePanel::bar(const DesktopHand& hand, std::chrono::milliseconds limit) const {
  std::optional<DesktopHand::Box> found;
  eventually(
      [&] {
        for (const auto& window : hand.windows("Xfce4-panel")) {
          if (window.frame.y == 0 && window.frame.width > window.frame.height * 10) found = window.frame;
        }
        return found.has_value();
      },
      limit);
  return found;
}

std::optional<DesktopHand::Box> XfcePanel::trayIcon(const DesktopHand& hand, std::chrono::milliseconds limit) const {
  std::optional<DesktopHand::Box> found;
  eventually(
      [&] {
        for (const auto& window : hand.windows("Xfce4-panel")) {
          if (window.frame.y != 0 || window.frame.width <= window.frame.height * 10) continue;
          const auto picture = hand.capture(window.id);
          if (!picture) continue;
          // The tray sits at the right end; the menu's own picture and name
          // at the left.
          int left = picture->width, right = -1, top = picture->height, bottom = -1;
          for (int y = 0; y < picture->height; ++y) {
            for (int x = picture->width / 2; x < picture->width; ++x) {
              if (!light(picture->at(x, y))) continue;
              left = std::min(left, x);
              right = std::max(right, x);
              top = std::min(top, y);
              bottom = std::max(bottom, y);
            }
          }
          // A picture of a few pixels' edge, not a stray one.
          if (right - left >= 6 && bottom - top >= 6) {
            found = DesktopHand::Box{window.frame.x + left, window.frame.y + top, right - left + 1, bottom - top + 1};
          }
        }
        return found.has_value();
      },
      limit);
  return found;
}

}  // namespace vessora::testing
