#pragma once

#include "platform/appkit/cell.h"

namespace vessora {

// A text cell that draws its one line of text centred in the height of the
// cell instead of at its top.
class VerticallyCenteredTextFieldCell : public appkit::Cell {
 public:
  // The title rectangle cut to the text's height, centred in it; a text
  // taller than the frame starts above the frame's top.
  appkit::Rect centredRect(appkit::Rect frame) const;

  void drawInteriorWithFrame(appkit::Rect frame, appkit::View& view, quartz::GraphicsContext& context) override;
};

}  // namespace vessora
