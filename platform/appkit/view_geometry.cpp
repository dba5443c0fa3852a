// Coordinate conversion and hit testing of views.
#include <algorithm>
#include <cmath>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace vessora::appkit {

namespace {

// From a view's own coordinates into its superview's (or, for a root, the
// window's base coordinates).
Point toSuperview(const View& v, Point p) {
  const Rect b = v.bounds();
  const Rect f = v.frame();
  const double x = p.x - b.origin.x;
  // For a flipped view 100 high with frame origin (20, 30) and bounds origin (0, 0), the point (5,
  // 10) gives yUp 90. That becomes (25, 120) in an unflipped superview and (25, 40) in a flipped
  // one.
  double yUp = p.y - b.origin.y;  // from the bottom edge, y up
  if (v.isFlipped()) yUp = b.size.height - yUp;
  const auto s = v.superview();
  const bool superFlipped = s && s->isFlipped();
  return {f.origin.x + x, superFlipped ? f.origin.y + (f.size.height - yUp) : f.origin.y + yUp};
}

// The exact inverse of toSuperview: the frame's origin and the superview's flipping are undone
// first, and the bounds origin is added last.
Point fromSuperview(const View& v, Point p) {
  const Rect b = v.bounds();
  const Rect f = v.frame();
  const auto s = v.superview();
  const bool superFlipped = s && s->isFlipped();
  const double x = p.x - f.origin.x;
  const double yUp = superFlipped ? f.size.height - (p.y - f.origin.y) : p.y - f.origin.y;
  const double y = v.isFlipped() ? b.size.height - yUp : yUp;
  return {x + b.origin.x, y + b.origin.y};
}

Point toBase(const View& v, Point p) {
  for (const View* x = &v; x; x = x->superview().get()) p = toSuperview(*x, p);
  return p;
}

Point fromBase(const View& v, Point p) {
  // Recurses up to the root first, so the point is converted from the outermost view inwards.
  if (auto s = v.superview()) p = fromBase(*s, p);
  return fromSuperview(v, p);
}

// A flip can swap the corners: (25, 120) and (35, 100) give origin (25, 100) and size 10 by 20.
Rect normalized(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

}  // namespace

// Going through base coordinates spares the search for a common ancestor, but the result has
// meaning only when both views share a root or window.
Point View::convertPointToView(Point point, const View* other) const {
  const Point base = toBase(*this, point);
  return other ? fromBase(*other, base) : base;
}

Point View::convertPointFromView(Point point, const View* other) const {
  const Point base = other ? toBase(*other, point) : point;
  return fromBase(*this, base);
}

Rect View::convertRectToView(Rect rect, const View* other) const {
  return normalized(convertPointToView(rect.origin, other),
                    convertPointToView({rect.maxX(), rect.maxY()}, other));
}

Rect View::convertRectFromView(Rect rect, const View* other) const {
  return normalized(convertPointFromView(rect.origin, other),
                    convertPointFromView({rect.maxX(), rect.maxY()}, other));
}

Rect View::rectInScreen() const {
  Rect r = convertRectToView(bounds(), nullptr);
  if (auto w = window()) r = r.offsetBy(w->frame().origin.x, w->frame().origin.y);
  return r;
}

std::shared_ptr<View> View::hitTest(Point point) {
  // The point is still in the superview's coordinates, hence the test against the frame. Subviews
  // reaching outside this frame are not hit there.
  if (hidden_ || !pointInRect(point, frame_)) return nullptr;
  const Point local = fromSuperview(*this, point);
  // Later subviews are drawn above earlier ones, so the search runs backwards and the topmost one
  // answers first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    // A copy: an override may change the tree while it answers.
    auto sub = *it;
    if (auto hit = sub->hitTest(local)) return hit;
  }
  return sharedAs<View>();
}

}  // namespace vessora::appkit
