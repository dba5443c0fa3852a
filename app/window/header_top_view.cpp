/*
 * Lets a press on the bar's own background drag the window: the hit test records where the press
 * landed, and the drag checks it.
 */
#include "app/window/header_top_view.h"

#include "platform/appkit/window.h"

namespace vessora {

std::shared_ptr<appkit::View> HeaderTopView::hitTest(appkit::Point point) {
  auto found = appkit::View::hitTest(point);
  canBeDragged = found.get() == this;
  return found;
}

void HeaderTopView::mouseDragged(const appkit::Event& event) {
  // An absent style also differs from false, so it blocks the drag.
  if (isDocked != false || !canBeDragged) return;
  if (auto w = window()) w->performWindowDrag(event);
}

}  // namespace vessora
