/*
 * Switches off a text field's box, editing, selection and focus ring, so that a click neither
 * starts an edit nor selects text.
 */
#include "ui/controls/text_fields/label_style.h"

namespace vessora {

void styleAsClickableLabel(appkit::TextField& field) {
  field.setTranslatesAutoresizingMaskIntoConstraints(false);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.setEditable(false);
  field.setSelectable(false);
  field.setFocusRingType(appkit::FocusRingType::none);
  field.setUsesSingleLineMode(false);
}

}  // namespace vessora
