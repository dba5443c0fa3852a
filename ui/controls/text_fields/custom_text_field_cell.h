#pragma once

#include "ui/controls/text_fields/vertically_centered_text_field_cell.h"

namespace vessora {

// A text cell whose one line of text sits vertically centred in the cell,
// for drawing and for editing alike.
class CustomTextFieldCell : public VerticallyCenteredTextFieldCell {
 public:
  appkit::Rect editingRectForBounds(appkit::Rect bounds) const override { return centredRect(bounds); }
};

}  // namespace vessora
