#pragma once

#include "platform/quartz/path.h"

namespace vessora::quartz {

// The application-kit flavour of a path: angles in degrees, a winding rule
// of its own, and a conversion to a layer path.
class BezierPath {
 public:
  using Element = Path::Element;

  BezierPath() = default;
  static BezierPath rect(Rect r);
  static BezierPath oval(Rect r);
  static BezierPath roundedRect(Rect r, double xRadius, double yRadius);

  void moveTo(Point p) { path_.moveTo(p); }
  void lineTo(Point p) { path_.lineTo(p); }
  // Control points first, end point last, as the elements store them.
  void curveTo(Point end, Point control1, Point control2) { path_.curveTo(control1, control2, end); }
  void close() { path_.closeSubpath(); }
  // Angles in degrees; clockwise runs towards smaller angles.
  void appendArc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise);
  void append(const BezierPath& other) { path_.addPath(other.path_); }
  void transform(const AffineTransform& t) { path_ = path_.transformed(t); }

  int elementCount() const { return static_cast<int>(path_.elements().size()); }
  const Element& element(int index) const { return path_.elements()[static_cast<size_t>(index)]; }
  bool isEmpty() const { return path_.isEmpty(); }

  FillRule windingRule() const { return windingRule_; }
  void setWindingRule(FillRule rule) { windingRule_ = rule; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }

  // A new layer path with the same elements, walked one by one.
  Path cgPath() const;

 private:
  Path path_;
  FillRule windingRule_ = FillRule::nonZero;
  double lineWidth_ = 1.0;
};

}  // namespace vessora::quartz
