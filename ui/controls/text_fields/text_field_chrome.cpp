/*
 * Gives input fields their common look in two parts: settings on the field itself, which can be
 * made at any time, and settings on the window's shared editor, which do nothing until the field
 * is in a window.
 */
#include "ui/controls/text_fields/text_field_chrome.h"

#include "platform/appkit/field_editor.h"
#include "platform/appkit/window.h"

namespace vessora {

void styleAsInputField(appkit::TextField& field) {
  field.setEditable(true);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.setTranslatesAutoresizingMaskIntoConstraints(false);
  field.setFocusRingType(appkit::FocusRingType::none);
}

void styleSharedFieldEditor(const appkit::TextField& field, quartz::Color caretColor, bool centred) {
  auto window = field.window();
  if (!window) return;
  // Passing true has the editor made if the window has none yet, so it can be styled before any
  // editing starts.
  auto editor = window->fieldEditor(true);
  editor->setInsertionPointColor(caretColor);
  if (centred) editor->setAlignment(appkit::TextAlignment::center);
}

}  // namespace vessora
