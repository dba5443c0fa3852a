/*
 * Holds the colours, the button shape and the text lookup shared by the account screens, as inline
 * definitions that several sources can include without clashing.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/quartz/color.h"
#include "platform/system/bundle.h"

namespace vessora::accountStyle {

// The sign-in window's ground, the same dark blue as the wait screen.
inline constexpr quartz::Color windowBackground = quartz::Color::rgb255(21, 25, 53);
inline constexpr quartz::Color linkHovered = quartz::Color::rgb255(40, 215, 153);
// Button colours come in pairs, and the create form passes both halves of a pair to one styling
// step.
inline constexpr quartz::Color loginNormal = quartz::Color::rgb255(42, 216, 153);
inline constexpr quartz::Color loginHighlight = quartz::Color::rgb255(84, 255, 255);
inline constexpr quartz::Color premiumNormal = quartz::Color::rgb255(255, 143, 0);
inline constexpr quartz::Color premiumHighlight = quartz::Color::rgb255(230, 143, 0);
inline constexpr quartz::Color freeNormal = quartz::Color::rgb255(80, 88, 200);
inline constexpr quartz::Color freeHighlight = quartz::Color::rgb255(80, 88, 180);
inline constexpr quartz::Color separator = quartz::Color::rgb255(80, 90, 190);
inline constexpr quartz::Color explanation = quartz::Color::rgb255(173, 179, 210);
// On the create form's buttons, 39 high, this leaves 39 - 2 * 18 = 3 points of straight side.
inline constexpr double buttonCornerRadius = 18.0;

// The application's text for a localisation key.
inline std::string localized(std::string_view key) { return system::Bundle::main()->localizedString(key); }

}  // namespace vessora::accountStyle
