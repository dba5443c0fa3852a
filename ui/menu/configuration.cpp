/*
 * Maps the menu's two-way alignment to a text alignment and supplies the light system font of size
 * 18 for title and items.
 */
#include "ui/menu/configuration.h"

namespace vessora {

appkit::TextAlignment textAlignment(Alignment alignment) {
  return alignment == Alignment::left ? appkit::TextAlignment::left : appkit::TextAlignment::right;
}

quartz::Font MenuConfiguration::titleFont() const { return quartz::Font::system(18, quartz::Font::Weight::light); }

quartz::Font MenuConfiguration::itemFont() const { return quartz::Font::system(18, quartz::Font::Weight::light); }

}  // namespace vessora
