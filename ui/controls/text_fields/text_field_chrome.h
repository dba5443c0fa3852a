#pragma once

#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"

namespace vessora {

// The kit's input fields: editable, and drawing their own box or line, so
// the stock bezel, background and focus ring go; constraints place them.
void styleAsInputField(appkit::TextField& field);

// A window has one field editor for all its fields, so a field that wants
// its caret (and, when `centred`, its typed text) styled sets that on the
// shared editor as it enters the window.
void styleSharedFieldEditor(const appkit::TextField& field, quartz::Color caretColor, bool centred);

}  // namespace vessora
