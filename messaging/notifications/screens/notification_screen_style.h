#pragma once

#include "platform/quartz/color.h"

namespace vessora::notificationStyle {

inline constexpr quartz::Color listBackground = quartz::Color::rgb255(45, 51, 82);
// The empty-list text and message bodies.
inline constexpr quartz::Color quietText = quartz::Color::rgb255(122, 134, 190);
inline constexpr quartz::Color separatorColor = quartz::Color::rgb255(21, 25, 53);
inline constexpr double rowHeight = 150;
// Between a row's texts and the list's sides.
inline constexpr double rowMargin = 15;
// The body's own inset at both ends of its lines, which its frame reaches
// out over so its text lines up with the title.
inline constexpr double bodyLinePadding = 5;
// Between a body's last line and the separator, so its descenders keep
// clear of the line.
inline constexpr double bodySeparatorGap = 8;

inline constexpr double bannerHeight = 42;
inline constexpr double bannerTextTop = 12;
// Beside the lines of a banner that grows with its text.
inline constexpr double bannerTextSide = 12;
inline constexpr quartz::Color errorBackground = quartz::Color::rgb255(75, 34, 66);
inline constexpr quartz::Color infoBackground = quartz::Color::rgb255(24, 33, 73);
inline constexpr quartz::Color errorText = quartz::Color::rgb255(228, 59, 105);
inline constexpr quartz::Color infoText = quartz::Color::rgb255(40, 215, 153);

}  // namespace vessora::notificationStyle
