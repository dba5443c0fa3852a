/*
 * An image view whose response to the mouse hangs on a few switches. hitTest decides first whether
 * a press belongs to the view at all, and in window-dragging mode it also records the answer that
 * mouseDragged relies on later. mouseDown then picks between menu, action and base behaviour.
 * Layout renews the tracking area and the corner radius, since both depend on the current size.
 */
#include "ui/controls/views/image_view.h"

#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

void ImageView::setUp() {
  appkit::ImageView::setUp();
  setContentCompressionResistancePriority(500, appkit::Orientation::horizontal);
  setContentCompressionResistancePriority(500, appkit::Orientation::vertical);
  setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
}

void ImageView::setUseHandCursor(bool use) {
  useHandCursor_ = use;
  // Makes the window ask for the cursor rectangles again, so a change shows without waiting for a
  // layout.
  if (auto w = window()) w->invalidateCursorRectsForView(*this);
}

void ImageView::setMouseOverTracker(MouseOverTracker tracker) {
  mouseOverTracker_ = std::move(tracker);
  replaceTrackingArea();
}

void ImageView::replaceTrackingArea() {
  if (mouseOverTracker_) {
    // The qualified name selects the free function; unqualified, it would find this member.
    vessora::replaceTrackingArea(*this, trackingArea_);
    return;
  }
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_.reset();
}

void ImageView::layout() {
  appkit::ImageView::layout();
  replaceTrackingArea();
  // Half the width turns a square view into a circle: 24 wide gives a radius of 12.
  if (roundImage) layer()->setCornerRadius(bounds().size.width * 0.5);
}

void ImageView::resetCursorRects() {
  appkit::ImageView::resetCursorRects();
  if (useHandCursor_) addCursorRect(bounds(), appkit::Cursor::pointingHand);
}

std::shared_ptr<appkit::View> ImageView::hitTest(appkit::Point point) {
  // Checked before the hand cursor, so a view that drags its window can be hit without being a
  // button.
  if (isWindowDragging) {
    auto answer = appkit::ImageView::hitTest(point);
    canBeDragged_ = answer.get() == this;
    return answer;
  }
  // Answering null lets the press reach whatever lies beneath.
  if (!useHandCursor_) return nullptr;
  if (increaseHitArea) {
    // This branch does not consult the base hit test, so hidden views are turned away here.
    if (isHiddenOrHasHiddenAncestor()) return nullptr;
    // The point is in the superview's coordinates, hence frame and not bounds. Negative insets
    // enlarge: x 50 to 70 becomes 45 to 75.
    const appkit::Rect grown = frame().insetBy(-hitAreaMargin, -hitAreaMargin);
    return appkit::pointInRect(point, grown) ? sharedAs<appkit::View>() : nullptr;
  }
  return appkit::ImageView::hitTest(point);
}

void ImageView::mouseDown(const appkit::Event& event) {
  if (!useHandCursor_) return;
  if (allowLeftClickMenu && menu()) {
    appkit::Menu::popUpContextMenu(menu(), event, sharedAs<appkit::View>());
    return;
  }
  if (hasAction()) {
    sendAction();
    return;
  }
  appkit::ImageView::mouseDown(event);
}

void ImageView::mouseEntered(const appkit::Event& event) {
  appkit::ImageView::mouseEntered(event);
  if (mouseOverTracker_) mouseOverTracker_(*this, true);
}

void ImageView::mouseExited(const appkit::Event& event) {
  appkit::ImageView::mouseExited(event);
  if (mouseOverTracker_) mouseOverTracker_(*this, false);
}

void ImageView::mouseDragged(const appkit::Event& event) {
  // An unset isDocked also differs from false, so only an explicit false allows the drag.
  if (isDocked != false || !canBeDragged_) return;
  if (auto w = window()) w->performWindowDrag(event);
}

}  // namespace vessora
