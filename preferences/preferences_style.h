#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/quartz/color.h"

namespace vessora::appkit {
class TextField;
}

namespace vessora::prefstyle {

inline constexpr quartz::Color background = quartz::Color::rgb255(0, 8, 44);
inline constexpr quartz::Color description = quartz::Color::rgb255(124, 134, 186);
inline constexpr quartz::Color muted = quartz::Color::rgb255(122, 134, 190);
inline constexpr quartz::Color card = quartz::Color::rgb255(32, 40, 100);
inline constexpr quartz::Color link = quartz::Color::rgb255(90, 98, 140);
inline constexpr double paneWidth = 550;
inline constexpr double paneHeight = 450;

// The main bundle's text for `key`.
std::string localized(std::string_view key);

// A label laid out by constraints: no bezel, no background, not editable,
// in the named Spartan face.
std::shared_ptr<appkit::TextField> label(const std::string& text, std::string_view font, double size,
                                         quartz::Color color);

// A point of room beyond the measured text, so that the drawn line never
// breaks before its last word.
void keepOnOneLine(appkit::TextField& field);

}  // namespace vessora::prefstyle
