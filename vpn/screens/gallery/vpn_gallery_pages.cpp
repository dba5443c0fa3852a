#include "vpn/screens/gallery/vpn_gallery_pages.h"

#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "platform/system/bundle.h"
#include "ui/gallery/gallery_canvas.h"
#include "vpn/screens/kil_switch_panel_view.h"
#include "vpn/screens/traffic_panel_view.h"

namespace vessora::gallery {

namespace {

constexpr quartz::Color kMainBackground = quartz::Color::rgb255(21, 25, 53);

std::vector<std::shared_ptr<void>>& keptAlive() {
  static std::vector<std::shared_ptr<void>> kept;
  return kept;
}

// A free account that used `used` of ten gigabytes, or one over quota.
std::shared_ptr<appkit::Window> trafficPage(appkit::Size size) {
  auto window = pageWindow(size, kMainBackground);
  const struct {
    double used;
  } rows[] = {{0.2}, {0.6}, {0.95}, {1.0}};
  double y = size.height - 40;
  for (const auto& row : rows) {
    auto strip = appkit::make<TrafficPanelView>(nullptr);
    strip->setTranslatesAutoresizingMaskIntoConstraints(true);
    place(window, strip, {0, y, size.width, 24});
    constexpr std::uint64_t allowed = 10'000'000'000;
    const auto used = static_cast<std::uint64_t>(row.used * allowed);
    strip->setProgress(row.used);
    strip->setText(TrafficText::left(allowed, used));
    strip->setHidden(false);
    y -= 40;
  }
  window->updateIfNeeded();
  return window;
}

std::shared_ptr<appkit::Window> killSwitchPage(appkit::Size size) {
  static UserSettings settings{nullptr};
  auto window = pageWindow(size, kMainBackground);
  double y = size.height - KilSwitchPanelView::rowHeight;
  for (bool on : {false, true}) {
    auto presenter = KilSwitchPanelPresenter::make({}, settings);
    auto row = appkit::make<KilSwitchPanelView>(presenter);
    keptAlive().push_back(presenter);
    row->setTranslatesAutoresizingMaskIntoConstraints(true);
    place(window, row, {0, y, size.width, KilSwitchPanelView::rowHeight});
    row->setRowHidden(false);
    row->setSwitchOn(on);
    y -= KilSwitchPanelView::rowHeight;
  }
  advance(1);
  window->updateIfNeeded();
  return window;
}

// The switch reading `on` while the filter is not that: the line under the
// title says how the filter differs.
std::shared_ptr<appkit::Window> killSwitchFilterPage(appkit::Size size, bool on, const char* line) {
  static UserSettings settings{nullptr};
  auto window = pageWindow(size, kMainBackground);
  auto presenter = KilSwitchPanelPresenter::make({}, settings);
  auto row = appkit::make<KilSwitchPanelView>(presenter);
  keptAlive().push_back(presenter);
  row->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, row, {0, size.height - KilSwitchPanelView::rowHeight, size.width, KilSwitchPanelView::rowHeight});
  row->setRowHidden(false);
  row->setSwitchOn(on);
  row->setFilterLine(system::Bundle::main()->localizedString(line));
  advance(1);
  window->updateIfNeeded();
  return window;
}

// The help as the row's presenter words it, in the popover's own size.
std::shared_ptr<appkit::Window> killSwitchHelpPage(appkit::Size size) {
  static UserSettings settings{nullptr};
  auto window = pageWindow(size, kMainBackground);
  const auto texts = KilSwitchPanelPresenter::make({}, settings)->helpTexts();
  auto help = appkit::make<KillSwitchHelpViewController>(texts.title, texts.description);
  keptAlive().push_back(help);
  auto view = help->view();
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, view, {0, 0, size.width, size.height});
  window->updateIfNeeded();
  return window;
}

}  // namespace

const std::vector<Page>& vpnPanelPages() {
  static const std::vector<Page> pages = {
      // As wide as the main screen that holds them.
      {"traffic-panel", {windowContentWidth, 160}, trafficPage},
      {"kill-switch-panel", {windowContentWidth, 130}, killSwitchPage},
      // Stored on while no hive put its rules in place.
      {"kill-switch-panel-not-enforced", {windowContentWidth, 65},
       [](appkit::Size size) { return killSwitchFilterPage(size, true, "connection.killswitch.notEnforced"); }},
      // Switched off while the helper is away: its last rules still block.
      {"kill-switch-panel-still-blocking", {windowContentWidth, 65},
       [](appkit::Size size) { return killSwitchFilterPage(size, false, "connection.killswitch.stillBlocking"); }},
      {"kill-switch-help", KillSwitchHelpViewController::contentSize, killSwitchHelpPage},
  };
  return pages;
}

}  // namespace vessora::gallery
