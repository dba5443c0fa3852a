#pragma once

#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"

namespace vessora::rounded_field {

inline constexpr quartz::Color textColor = quartz::Color::rgb255(173, 179, 210);
inline constexpr quartz::Color boxColor = quartz::Color::rgb255(45, 51, 82);
inline constexpr double cornerRadius = 13.0;

// What both rounded fields do when they are made: no stock chrome, light
// text, the field's own face at `fontSize`.
void style(appkit::TextField& field, double fontSize);
// The filled box under the text, from the top edge down to one point above
// the bottom edge (y grows upwards).
void drawBox(const appkit::TextField& field, quartz::GraphicsContext& context);
// An owner marks a bad entry with a border on the field's layer; typing
// takes it away again.
void clearErrorBorder(appkit::TextField& field);

}  // namespace vessora::rounded_field
