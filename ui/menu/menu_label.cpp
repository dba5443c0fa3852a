/*
 * Sets up the text field shared by the menu's labels, leaving text, font, colour and alignment to
 * the caller.
 */
#include "ui/menu/menu_label.h"

namespace vessora {

std::shared_ptr<appkit::TextField> makeMenuLabel(const std::string& text, const quartz::Font& font,
                                                 quartz::Color color, appkit::TextAlignment alignment) {
  auto label = appkit::make<appkit::TextField>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The cell goes in before the text and style, because an AppKit control keeps those in its cell
  // and a later swap would lose them.
  label->setCell(appkit::make<VerticallyCenteredTextFieldCell>());
  label->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  label->setMaximumNumberOfLines(1);
  label->setBackgroundColor(quartz::Color::clear());
  label->setStringValue(text);
  label->setEditable(false);
  label->setBordered(false);
  label->setFont(font);
  label->setTextColor(color);
  label->setAlignment(alignment);
  return label;
}

}  // namespace vessora
