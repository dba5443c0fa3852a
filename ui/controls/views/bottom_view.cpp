/*
 * Fills a single path with square upper and rounded lower corners.
 */
#include "ui/controls/views/bottom_view.h"

#include "platform/quartz/graphics_context.h"

namespace vessora {

void BottomView::draw(quartz::GraphicsContext& context, appkit::Rect r) {
  View::draw(context, r);
  auto& path = context.path();
  context.beginPath();
  path.moveTo({r.minX(), r.midY()});
  // In a 100 by 40 rectangle this arc meets the bottom edge at (5, 0) and the next one leaves it
  // at (95, 0).
  path.addArcToPoint({r.minX(), r.minY()}, {r.midX(), r.minY()}, cornerRadius);
  path.addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.midY()}, cornerRadius);
  path.lineTo({r.maxX(), r.maxY()});
  path.lineTo({r.minX(), r.maxY()});
  path.closeSubpath();
  context.setFillColor(backgroundColor.value_or(quartz::Color::white()));
  context.fillPath(quartz::FillRule::nonZero);
}

}  // namespace vessora
