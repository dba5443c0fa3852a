/*
 * Sets up the windows that gallery pages are drawn in and moves their time by hand. A page usually
 * makes its window, puts views in it and, where something animates, advances the clock last.
 */
#include "ui/gallery/gallery_canvas.h"

#include <vector>

#include "platform/appkit/view.h"
#include "platform/dispatch/clock.h"
#include "ui/menu/menu.h"

namespace vessora::gallery {

std::shared_ptr<appkit::Window> pageWindow(appkit::Size size, quartz::Color background) {
  auto window = appkit::make<appkit::Window>(appkit::Rect{{0, 0}, size}, appkit::style::borderless);
  window->setBackgroundColor(background);
  window->orderFront();
  return window;
}

void place(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::View>& view, appkit::Rect frame) {
  // With this on, the frame set next is turned into constraints, so a layout pass keeps it.
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  view->setFrame(frame);
  window->contentView()->addSubview(view);
}

std::shared_ptr<appkit::Window> menuPage(std::shared_ptr<Menu> menu, int selectedIndex, appkit::Size size) {
  static std::vector<std::shared_ptr<Menu>> shownMenus;
  shownMenus.push_back(menu);
  auto host = pageWindow({300, 300});
  auto target = appkit::make<appkit::View>(appkit::Rect{0, 260, size.width, 30});
  host->contentView()->addSubview(target);
  menu->selectItem(selectedIndex);
  menu->show(target, false);
  return menu->window();
}

void advance(double seconds) {
  // The cast to a reference throws std::bad_cast unless the current clock is a manual one, so a
  // ManualClockScope has to be alive here.
  auto& clock = dynamic_cast<dispatch::ManualClock&>(dispatch::clock());
  clock.advance(dispatch::seconds(seconds));
  clock.runUntilIdle();
}

}  // namespace vessora::gallery
