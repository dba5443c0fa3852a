/*
 * Builds the placeholder's view in code, with a layer that carries the background colour.
 */
#include "ui/navigation/empty_view_controller.h"

#include "platform/appkit/view.h"

namespace vessora {

void EmptyViewController::loadView() {
  auto view = appkit::make<appkit::View>();
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(backgroundColor);
  setView(view);
}

}  // namespace vessora
