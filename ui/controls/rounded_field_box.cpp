/*
 * Holds the look shared by the plain and the secured rounded field as free functions, since the
 * two derive from different base classes.
 */
#include "ui/controls/rounded_field_box.h"

#include "platform/quartz/graphics_context.h"
#include "ui/controls/text_field_chrome.h"

namespace vessora::rounded_field {

void style(appkit::TextField& field, double fontSize) {
  styleAsInputField(field);
  field.setTextColor(textColor);
  field.setFont(field.font().withSize(fontSize));
}

void drawBox(const appkit::TextField& field, quartz::GraphicsContext& context) {
  const appkit::Rect bounds = field.bounds();
  quartz::Path box;
  // Bounds of 200 by 30 give a box from y 1 to y 30, 29 points high.
  box.addRoundedRect({0, 1.0, bounds.width(), bounds.height() - 1.0}, cornerRadius, cornerRadius);
  context.setFillColor(boxColor);
  context.fill(box);
}

void clearErrorBorder(appkit::TextField& field) { field.layer()->setBorderWidth(0); }

}  // namespace vessora::rounded_field
