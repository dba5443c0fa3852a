#pragma once

#include "platform/appkit/cell.h"

namespace vessora {

// A text cell whose one line of text sits vertically centred in the cell,
// for drawing and for editing alike.
class CustomTextFieldCell : public appkit::Cell {
 public:
  // The title rectangle cut to the text's height, centred in it.
  appkit::Rect centredRect(appkit::Rect frame) const;

  appkit::Rect editingRectForBounds(appkit::Rect bounds) const override { return centredRect(bounds); }
  void drawInteriorWithFrame(appkit::Rect frame, appkit::View& view, quartz::GraphicsContext& context) override;
};

}  // namespace vessora
