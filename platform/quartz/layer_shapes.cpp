/*
 * Paints a shape layer's fill and stroke, and a layer's border, through the cairo context. Each
 * pass builds a current path, sets the colour and pen, then fills or strokes, which uses the path
 * up. The fill goes first so that the stroke lies over its edge.
 */
#include "platform/quartz/layer_renderer.h"

#include <algorithm>

#include "platform/quartz/layer.h"
#include "platform/quartz/render_paths.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::quartz {

void LayerRenderer::drawShape(const ShapeLayer& shape) {
  if (shape.path().isEmpty()) return;
  if (auto fill = shape.fillColor()) {
    appendPath(cr_, shape.path());
    cairo_set_fill_rule(cr_, shape.fillRule() == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setColor(cr_, *fill);
    cairo_fill(cr_);
  }
  auto stroke = shape.strokeColor();
  if (!stroke || shape.lineWidth() <= 0 || shape.strokeEnd() <= shape.strokeStart()) return;
  // The fill cleared the current path, so the stroke needs it appended again.
  appendPath(cr_, shape.path());
  if (shape.strokeStart() > 0 || shape.strokeEnd() < 1) trimCurrentPath(cr_, shape.strokeStart(), shape.strokeEnd());
  // Both tables are indexed by enum value, so their order must follow the enums'.
  static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr_, caps[static_cast<int>(shape.lineCap())]);
  cairo_set_line_join(cr_, joins[static_cast<int>(shape.lineJoin())]);
  cairo_set_line_width(cr_, shape.lineWidth());
  setColor(cr_, *stroke);
  cairo_stroke(cr_);
}

void LayerRenderer::drawBorder(const Layer& layer) {
  const double w = layer.borderWidth();
  if (w <= 0 || !layer.borderColor()) return;
  // The stroke straddles its path: width 4 and radius 10 need an inset of 2 and radius 8 to stay
  // inside the bounds.
  roundedRect(cr_, layer.bounds().insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2));
  setColor(cr_, *layer.borderColor());
  cairo_set_line_width(cr_, w);
  cairo_stroke(cr_);
}

}  // namespace vessora::quartz
