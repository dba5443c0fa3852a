/*
 * Holds a shape's path and paint settings and makes copies of the whole layer. Setters come in two
 * kinds: those for colours, line width and trim hand a key to change(), the same key that value()
 * and setValue() compare against, while path, fill rule, cap and join go through assign() without
 * one.
 */
#pragma once

#include "platform/quartz/layer.h"
#include "platform/quartz/path.h"

namespace vessora::quartz {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// A layer that fills and strokes a path in its own coordinates. The stroke
// can be trimmed to the fraction of the path's length between strokeStart
// and strokeEnd.
class ShapeLayer : public Layer {
 public:
  ShapeLayer() = default;
  static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

  const Path& path() const { return path_; }
  void setPath(Path path) { assign(path_, std::move(path)); }
  std::optional<Color> fillColor() const { return fillColor_; }
  // The key text is repeated in value() and setValue(); all three must stay the same.
  void setFillColor(std::optional<Color> c) { change("fillColor", fillColor_, c); }
  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule rule) { assign(fillRule_, rule); }
  std::optional<Color> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> c) { change("strokeColor", strokeColor_, c); }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { change("lineWidth", lineWidth_, w); }
  double strokeStart() const { return strokeStart_; }
  // Passed on as given, without clamping or comparing with strokeEnd. With 0.25 here and an end of
  // 0.75, the middle half of the path's length is stroked.
  void setStrokeStart(double s) { change("strokeStart", strokeStart_, s); }
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double e) { change("strokeEnd", strokeEnd_, e); }
  LineCap lineCap() const { return lineCap_; }
  void setLineCap(LineCap cap) { assign(lineCap_, cap); }
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin join) { assign(lineJoin_, join); }

  Value value(std::string_view key) const override;
  bool setValue(std::string_view key, const Value& value) override;

 protected:
  // Protected, so outside code cannot copy a layer by value; copying goes through
  // copyProperties().
  ShapeLayer(const ShapeLayer&) = default;
  std::shared_ptr<Layer> copyProperties() const override {
    // std::make_shared could not reach the protected constructor, hence the plain new inside a
    // member.
    return std::shared_ptr<ShapeLayer>(new ShapeLayer(*this));
  }

 private:
  Path path_;
  std::optional<Color> fillColor_ = Color::black();
  FillRule fillRule_ = FillRule::nonZero;
  // Empty at first, so a new layer has a fill colour but no stroke colour.
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
  LineCap lineCap_ = LineCap::butt;
  LineJoin lineJoin_ = LineJoin::miter;
};

}  // namespace vessora::quartz
