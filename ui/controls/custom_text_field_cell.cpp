/*
 * Centres one line of text by cutting the title rectangle to the text's height, then has the base
 * cell draw inside it.
 */
#include "ui/controls/custom_text_field_cell.h"

namespace vessora {

appkit::Rect CustomTextFieldCell::centredRect(appkit::Rect frame) const {
  const appkit::Rect title = titleRectForBounds(frame);
  const double textHeight = cellSizeForBounds(frame).height;
  // A 30-point title with 20-point text starts 5 points further up.
  return {title.origin.x, title.origin.y + (title.size.height - textHeight) / 2, title.size.width, textHeight};
}

void CustomTextFieldCell::drawInteriorWithFrame(appkit::Rect frame, appkit::View& view,
                                                quartz::GraphicsContext& context) {
  Cell::drawInteriorWithFrame(centredRect(frame), view, context);
}

}  // namespace vessora
