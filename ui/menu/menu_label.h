#pragma once

#include <memory>
#include <string>

#include "platform/appkit/text_field.h"
#include "ui/controls/text_fields/vertically_centered_text_field_cell.h"

namespace vessora {

// A one-line, non-editable, borderless label on a clear background, its
// text vertically centred and cut at the tail: the menu's title and rows.
std::shared_ptr<appkit::TextField> makeMenuLabel(const std::string& text, const quartz::Font& font,
                                                 quartz::Color color, appkit::TextAlignment alignment);

}  // namespace vessora
