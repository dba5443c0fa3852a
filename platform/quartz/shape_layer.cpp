/*
 * Gives keyed read and write access to the shape's colours, line width and trim. Writes go through
 * the public setters, so a keyed write acts like a direct call. Path, fill rule, cap and join have
 * no key here; asking for them falls through to Layer.
 */
#include "platform/quartz/shape_layer.h"

namespace vessora::quartz {

Value ShapeLayer::value(std::string_view key) const {
  if (key == "fillColor") return toValue(fillColor_);
  if (key == "strokeColor") return toValue(strokeColor_);
  if (key == "lineWidth") return lineWidth_;
  if (key == "strokeStart") return strokeStart_;
  if (key == "strokeEnd") return strokeEnd_;
  return Layer::value(key);
}

bool ShapeLayer::setValue(std::string_view key, const Value& v) {
  if (key == "fillColor") return setThrough(v, &ShapeLayer::setFillColor);
  if (key == "strokeColor") return setThrough(v, &ShapeLayer::setStrokeColor);
  if (key == "lineWidth") return setThrough(v, &ShapeLayer::setLineWidth);
  if (key == "strokeStart") return setThrough(v, &ShapeLayer::setStrokeStart);
  if (key == "strokeEnd") return setThrough(v, &ShapeLayer::setStrokeEnd);
  return Layer::setValue(key, v);
}

}  // namespace vessora::quartz
