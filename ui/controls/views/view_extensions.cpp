/*
 * Helpers for a view's window, edge constraints and tracking area, each working on whatever
 * window, superview or bounds the view has at that moment.
 */
#include "ui/controls/views/view_extensions.h"

#include "platform/appkit/window.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/queue.h"

namespace vessora {

void bringWindowToFrontAfterDelay(const std::shared_ptr<appkit::View>& view) {
  // The block shares ownership of the view, keeping it alive until the second is up. The window is
  // looked up only then, so a view moved meanwhile brings its new window forward.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(1.0), [view] {
    if (auto window = view->window()) window->makeKeyAndOrderFront();
  });
}

std::vector<appkit::ConstraintPtr> pinToSuperviewEdges(const std::shared_ptr<appkit::View>& view) {
  auto superview = view->superview();
  if (!superview) {
    diagnostics::report(diagnostics::Level::error, "ui", "a view without a superview cannot be pinned to its edges");
    return {};
  }
  // As a visual format of zero margins reads: the view trails its
  // superview's leading edge and the superview's trailing edge trails it.
  std::vector<appkit::ConstraintPtr> constraints{
      view->leadingAnchor().equalTo(superview->leadingAnchor()),
      superview->trailingAnchor().equalTo(view->trailingAnchor()),
      view->topAnchor().equalTo(superview->topAnchor()),
      superview->bottomAnchor().equalTo(view->bottomAnchor()),
  };
  // Left on, the view's old frame would be turned into constraints of its own that conflict with
  // the four edges.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  superview->addConstraints(constraints);
  return constraints;
}

void replaceTrackingArea(appkit::View& view, std::shared_ptr<appkit::TrackingArea>& area,
                         appkit::TrackingOptions activity) {
  // With the old area still in place, the view would hear each crossing of a shared edge twice.
  if (area) view.removeTrackingArea(area);
  area = appkit::make<appkit::TrackingArea>(view.bounds(), appkit::tracking::mouseEnteredAndExited | activity,
                                            view.sharedAs<appkit::Responder>());
  view.addTrackingArea(area);
}

}  // namespace vessora
