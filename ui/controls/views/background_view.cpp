/*
 * Swallows mouse presses and colours the view's layer.
 */
#include "ui/controls/views/background_view.h"

namespace vessora {

void BackgroundView::mouseDown(const appkit::Event&) {}

void BackgroundView::applyColor(quartz::Color color) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  // The layer is requested before its colour is set.
  setWantsLayer(true);
  layer()->setBackgroundColor(color);
}

}  // namespace vessora
