/*
 * Centres the text by handing the base cell's drawing a smaller rectangle.
 */
#include "ui/controls/text_fields/vertically_centered_text_field_cell.h"

namespace vessora {

appkit::Rect VerticallyCenteredTextFieldCell::centredRect(appkit::Rect frame) const {
  const appkit::Rect title = titleRectForBounds(frame);
  // A title 30 high with text 16 high starts 7 further along y; with text 36 high it starts 3
  // before the title's origin.
  const double textHeight = cellSizeForBounds(frame).height;
  return {title.origin.x, title.origin.y + (title.size.height - textHeight) / 2, title.size.width, textHeight};
}

void VerticallyCenteredTextFieldCell::drawInteriorWithFrame(appkit::Rect frame, appkit::View& view,
                                                            quartz::GraphicsContext& context) {
  Cell::drawInteriorWithFrame(centredRect(frame), view, context);
}

}  // namespace vessora
