/*
 * Ties cursor, click and hover handling to two switches. The hand cursor switch governs both the
 * pointing hand and whether a click sends an action; a click that sends none goes on to the base
 * view.
 */
#include "ui/controls/views/view.h"

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

namespace vessora {

void View::setUp() {
  appkit::View::setUp();
  // Constraints may refer to the subviews, so these have to exist first.
  setupViews();
  setupConstraints();
}

void View::setUseHandCursor(bool use) {
  useHandCursor_ = use;
  // The window keeps the cursor rects it has collected, so it must ask again through
  // resetCursorRects before the new setting shows.
  if (auto w = window()) w->invalidateCursorRectsForView(*this);
}

void View::resetCursorRects() {
  appkit::View::resetCursorRects();
  if (useHandCursor_) addCursorRect(bounds(), appkit::Cursor::pointingHand);
}

void View::mouseDown(const appkit::Event& event) {
  if (useHandCursor_ && onAction_) {
    // The callback may replace itself or drop the last owner of the view.
    const auto self = sharedAs<View>();
    const ViewAction action = onAction_;
    action(*self);
    return;
  }
  if (useHandCursor_ && !action_.empty()) {
    appkit::Application::shared().sendAction(action_, nullptr, sharedAs<appkit::Object>());
    return;
  }
  appkit::View::mouseDown(event);
}

void View::mouseEntered(const appkit::Event& event) {
  appkit::View::mouseEntered(event);
  if (isHoverEnabled_) hoverChanged(true);
}

void View::mouseExited(const appkit::Event& event) {
  appkit::View::mouseExited(event);
  if (isHoverEnabled_) hoverChanged(false);
}

}  // namespace vessora
