/*
 * Gives the view a layer that clips to rounded corners.
 */
#include "ui/controls/views/rounded_view.h"

namespace vessora {

void RoundedView::setUp() {
  appkit::View::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
  // Comes after the layer has been requested.
  layer()->setCornerRadius(cornerRadius);
  layer()->setMasksToBounds(true);
}

}  // namespace vessora
