/*
 * Scrolls a document view inside a clip view and keeps an optional vertical scroller in step. The
 * scroll position is the clip view's bounds origin: wheel events and scrollTo() pass a wanted
 * origin to the clip view, which limits it to the document, and reflectScrolledClipView() then
 * derives the knob from the result. A change of the document's frame takes the same path through a
 * notification. setUp() must have run before the scroll view is used, as it installs the clip view
 * that the other methods dereference.
 */
#include "platform/appkit/scroll_view.h"

#include <algorithm>

#include "platform/appkit/event.h"

namespace vessora::appkit {

ClipView::~ClipView() {
  if (documentObserver_) dispatch::NotificationCenter::defaultCenter().removeObserver(documentObserver_);
}

void ClipView::setUp() {
  View::setUp();
  // Cuts off the parts of the document that reach beyond the clip view.
  layer()->setMasksToBounds(true);
}

void ClipView::setDocumentView(ViewPtr view) {
  auto& center = dispatch::NotificationCenter::defaultCenter();
  // The old document's observer goes first, so its later frame changes no longer reach this clip
  // view.
  if (documentObserver_) center.removeObserver(documentObserver_);
  if (document_) document_->removeFromSuperview();
  document_ = std::move(view);
  syncLayerGeometry();
  if (!document_) return;
  addSubview(document_);
  std::weak_ptr<ClipView> weak = sharedAs<ClipView>();
  // Naming the document as the sender limits the observer to that view's own frame changes.
  documentObserver_ = center.addObserver(View::frameDidChangeNotification, document_.get(), nullptr,
                                         [weak](const dispatch::Notification&) {
                                           if (auto self = weak.lock()) self->documentFrameChanged();
                                         });
}

void ClipView::frameDidChange(Rect oldFrame) {
  View::frameDidChange(oldFrame);
  // A mere move leaves the visible area the same size, so only a resize asks the document for a
  // new layout.
  if (document_ && frame().size != oldFrame.size) document_->setNeedsLayout(true);
}

void ClipView::documentFrameChanged() {
  // Scrolling to the current origin applies the limits again: with 200 points visible at origin
  // 800, a document starting at 0 that shrinks from 1000 to 500 brings the origin back to 300.
  scrollToPoint(bounds().origin);
  if (auto scroll = std::dynamic_pointer_cast<ScrollView>(superview())) scroll->reflectScrolledClipView();
}

Point ClipView::constrainOrigin(Point origin) const {
  if (!document_) return {0, 0};
  const Rect doc = document_->frame();
  const Size size = bounds().size;
  // A document smaller than the clip view would put the upper limit below the lower one; the max
  // then pins the origin to the document's minimum edge.
  auto clamp = [](double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); };
  return {clamp(origin.x, doc.minX(), doc.maxX() - size.width), clamp(origin.y, doc.minY(), doc.maxY() - size.height)};
}

void ClipView::scrollToPoint(Point origin) {
  const Point before = bounds().origin;
  setBoundsOrigin(constrainOrigin(origin));
  // What the document shows may depend on what is visible (a table shows
  // only the rows in sight).
  if (document_ && bounds().origin != before) document_->setNeedsLayout(true);
}

void Scroller::setKnobProportion(double proportion) {
  knobProportion_ = std::clamp(proportion, 0.0, 1.0);
  setNeedsDisplay(true);
}

// Any part other than the slot gets the knob's rectangle. In bounds 100 high starting at 0, a
// proportion of 0.25 and a value of 0.2 give length 25, travel 75 and 15 from the top, so y is 15
// when flipped and 60 otherwise.
Rect Scroller::rectForPart(Part part) const {
  const Rect b = bounds();
  if (part == Part::knobSlot) return b;
  const double length = b.height() * knobProportion_;
  // Position 0 is the top; y grows upwards unless the scroller is flipped.
  const double travel = b.height() - length;
  const double fromTop = travel * std::clamp(doubleValue(), 0.0, 1.0);
  const double y = isFlipped() ? b.minY() + fromTop : b.maxY() - fromTop - length;
  return {b.minX(), y, b.width(), length};
}

void ScrollView::setUp() {
  View::setUp();
  setContentView(make<ClipView>());
}

void ScrollView::setContentView(std::shared_ptr<ClipView> clip) {
  if (!clip) return;
  // Taken before the old clip view is replaced, so the document can carry over; one already set in
  // the new clip view takes precedence.
  ViewPtr document = clip_ ? clip_->documentView() : nullptr;
  if (clip_) clip_->removeFromSuperview();
  clip_ = std::move(clip);
  addSubview(clip_, Ordering::below, nullptr);
  // The clip view fills the scroll view through constraints, so that a
  // document pinned to the clip view's edges sizes the scroll view too.
  clip_->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({
      clip_->leadingAnchor().equalTo(leadingAnchor()),
      clip_->trailingAnchor().equalTo(trailingAnchor()),
      clip_->topAnchor().equalTo(topAnchor()),
      clip_->bottomAnchor().equalTo(bottomAnchor()),
  });
  if (document && !clip_->documentView()) clip_->setDocumentView(document);
  setNeedsLayout(true);
}

void ScrollView::setHasVerticalScroller(bool has) {
  // Stored before a scroller is made, because setVerticalScroller() reads it to decide whether to
  // hide the new one. Turning the scroller off hides it and keeps it for later.
  hasVertical_ = has;
  if (has && !vertical_) setVerticalScroller(make<Scroller>());
  if (vertical_) vertical_->setHidden(!has);
  setNeedsLayout(true);
}

void ScrollView::setVerticalScroller(std::shared_ptr<Scroller> scroller) {
  if (vertical_) vertical_->removeFromSuperview();
  vertical_ = std::move(scroller);
  if (!vertical_) return;
  addSubview(vertical_);
  vertical_->setHidden(!hasVertical_);
  setNeedsLayout(true);
}

void ScrollView::layout() {
  View::layout();
  // Overlay scrollers: the clip view takes the whole bounds.
  clip_->setFrame(bounds());
  if (vertical_) vertical_->setFrame({bounds().maxX() - Scroller::width, 0, Scroller::width, bounds().height()});
  // Comes last, since the knob depends on the clip view's new height.
  reflectScrolledClipView();
}

void ScrollView::reflectScrolledClipView() {
  if (!vertical_) return;
  auto doc = clip_->documentView();
  const double docHeight = doc ? doc->frame().height() : 0;
  const double visible = clip_->bounds().height();
  // The knob's share is the visible part of the document: 200 of 1000 points give 0.2. An empty or
  // missing document fills the slot.
  vertical_->setKnobProportion(docHeight > 0 ? std::min(1.0, visible / docHeight) : 1.0);
  const double range = docHeight - visible;
  if (range <= 0 || !doc) {
    vertical_->setDoubleValue(0);
    return;
  }
  const double offset = clip_->bounds().origin.y - doc->frame().minY();
  // The scroller counts from the top, so an unflipped clip view needs the reverse. With a range of
  // 800 and an offset of 200, the value is 0.25 flipped and 0.75 unflipped.
  vertical_->setDoubleValue(clip_->isFlipped() ? offset / range : 1 - offset / range);
}

void ScrollView::scrollTo(Point origin) {
  clip_->scrollToPoint(origin);
  // Needed here because scrollToPoint() does not update the scroller itself.
  reflectScrolledClipView();
}

void ScrollView::scrollWheel(const Event& event) {
  if (!clip_->documentView()) {
    View::scrollWheel(event);
    return;
  }
  // A positive delta moves the content down, showing what is above.
  Point origin = clip_->bounds().origin;
  origin.x -= event.scrollingDeltaX;
  // With a delta of 10, an origin at y 50 goes to 40 when flipped and 60 when not. Overshooting is
  // harmless, as scrollTo() limits the origin.
  origin.y += clip_->isFlipped() ? -event.scrollingDeltaY : event.scrollingDeltaY;
  scrollTo(origin);
}

}  // namespace vessora::appkit
