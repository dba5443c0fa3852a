#pragma once

#include "platform/appkit/cell.h"

namespace vessora {

// A text cell that draws its one line of text vertically centred in the
// title rectangle.
class VerticallyCenteredTextFieldCell : public appkit::Cell {
 public:
  appkit::Rect centredRect(appkit::Rect frame) const;
  void drawInteriorWithFrame(appkit::Rect frame, appkit::View& view, quartz::GraphicsContext& context) override;
};

}  // namespace vessora
