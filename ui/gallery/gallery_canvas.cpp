#include "ui/gallery/gallery_canvas.h"

#include "platform/appkit/view.h"
#include "platform/dispatch/clock.h"

namespace vessora::gallery {

std::shared_ptr<appkit::Window> pageWindow(appkit::Size size, quartz::Color background) {
  auto window = appkit::make<appkit::Window>(appkit::Rect{{0, 0}, size}, appkit::style::borderless);
  window->setBackgroundColor(background);
  window->orderFront();
  return window;
}

void place(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::View>& view, appkit::Rect frame) {
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  view->setFrame(frame);
  window->contentView()->addSubview(view);
}

void advance(double seconds) {
  auto& clock = dynamic_cast<dispatch::ManualClock&>(dispatch::clock());
  clock.advance(dispatch::seconds(seconds));
  clock.runUntilIdle();
}

}  // namespace vessora::gallery
