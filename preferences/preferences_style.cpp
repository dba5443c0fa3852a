/*
 * Small helpers that give the preferences panes their localised texts and uniformly styled labels.
 */
#include "preferences/preferences_style.h"

#include <cmath>

#include "platform/appkit/text_field.h"
#include "platform/quartz/font.h"
#include "platform/system/bundle.h"

namespace vessora::prefstyle {

std::string localized(std::string_view key) { return system::Bundle::main()->localizedString(key); }

std::shared_ptr<appkit::TextField> label(const std::string& text, std::string_view font, double size,
                                         quartz::Color color) {
  auto field = appkit::TextField::labelWithString(text);
  // Otherwise the frame would be turned into constraints of its own, which could conflict with
  // those the panes add.
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setBezeled(false);
  field->setDrawsBackground(false);
  field->setEditable(false);
  field->setSelectable(false);
  field->setFont(quartz::Font::namedOrSystem(font, size));
  field->setTextColor(color);
  return field;
}

void keepOnOneLine(appkit::TextField& field) {
  const double width = field.intrinsicContentSize().width;
  // A minimum, not a fixed width: text measured at 41.3 gets at least 42 + 2 = 44. The text is
  // measured once, so text or font set later is not covered.
  appkit::LayoutConstraint::activate({field.widthAnchor().greaterThanOrEqualToConstant(std::ceil(width) + 2)});
}

}  // namespace vessora::prefstyle
