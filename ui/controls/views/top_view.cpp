/*
 * Fills one closed path, square at the bottom and rounded at the top, and hands drags to the
 * window.
 */
#include "ui/controls/views/top_view.h"

#include "platform/appkit/window.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {

void TopView::draw(quartz::GraphicsContext& context, appkit::Rect r) {
  appkit::View::draw(context, r);
  auto& path = context.path();
  context.beginPath();
  path.moveTo({r.minX(), r.minY()});
  path.lineTo({r.maxX(), r.minY()});
  // Each arc ends on the line towards its second point, so at 300 by 40 the top edge runs from x
  // 293 to x 7.
  path.addArcToPoint({r.maxX(), r.maxY()}, {r.midX(), r.maxY()}, cornerRadius);
  path.addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.minY()}, cornerRadius);
  path.closeSubpath();
  context.setFillColor(fillColor);
  context.fillPath(quartz::FillRule::nonZero);
}

void TopView::mouseDragged(const appkit::Event& event) {
  if (auto w = window()) w->performWindowDrag(event);
}

}  // namespace vessora
