/*
 * Fills the whole bounds whichever part is dirty, building the shape from the current size and
 * style at each draw, so a resize leaves no outdated path behind.
 */
#include "ui/menu/rounded_rectangle_view.h"

#include "platform/quartz/graphics_context.h"
#include "ui/controls/views/rounded_path.h"
#include "ui/menu/configuration.h"

namespace vessora {

void RoundedRectangleView::draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) {
  appkit::View::draw(context, dirtyRect);
  const appkit::Rect b = bounds();
  const auto shape = roundedPath(b.size.width, b.size.height, Corners::bottomLeft | Corners::bottomRight,
                                 configuration_->cornerRadius());
  context.setFillColor(configuration_->backgroundColor());
  context.fill(shape.cgPath(), shape.windingRule());
}

}  // namespace vessora
