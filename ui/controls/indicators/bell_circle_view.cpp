/*
 * Paints two filled ellipses of equal size, the darker one first and shifted by one point on both
 * axes, so that the second covers all of it but a thin rim.
 */
#include "ui/controls/indicators/bell_circle_view.h"

#include "platform/quartz/graphics_context.h"

namespace vessora {

BellCircleView::BellCircleView(appkit::Rect frame) : View(frame) { setTranslatesAutoresizingMaskIntoConstraints(false); }

void BellCircleView::draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) {
  View::draw(context, dirtyRect);
  context.saveGState();
  context.setFillColor(underColor);
  context.fillEllipse({dirtyRect.origin.x + 1.0, dirtyRect.origin.y + 1.0, dirtyRect.size.width, dirtyRect.size.height});
  context.setFillColor(badgeColor);
  context.fillEllipse(dirtyRect);
  context.restoreGState();
}

}  // namespace vessora
