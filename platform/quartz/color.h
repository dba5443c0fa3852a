#pragma once

namespace vessora::quartz {

// An sRGB colour with straight (not premultiplied) alpha, components 0...1.
// Layers hold `std::optional<Color>` where "no colour" differs from clear.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // The kit writes its colours as n/255 components.
  static constexpr Color rgb255(double r, double g, double b, double alpha = 1.0) {
    return {r / 255.0, g / 255.0, b / 255.0, alpha};
  }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  // The system's red, as opposed to pure red.
  static constexpr Color systemRed() { return rgb255(255, 59, 48); }

  constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vessora::quartz
