#pragma once

#include <cstdint>
#include <vector>

#include "platform/quartz/color.h"

namespace vessora::quartz {

// The pixels of a picture, rows from the top edge down, each 0xAARRGGBB
// with its colour premultiplied by its alpha, as the renderer makes them.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  // `y` counts from the top row.
  std::uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
  // The colour at a point of the picture as a layer sees it: y from the
  // bottom edge up, one pixel per point.
  // Unpremultiplied; clear outside the picture.
  Color colorAt(double x, double yUp) const {
    const int column = static_cast<int>(x), row = height - 1 - static_cast<int>(yUp);
    if (x < 0 || yUp < 0 || column >= width || row < 0) return Color::clear();
    const std::uint32_t p = pixel(column, row);
    const double a = static_cast<double>(p >> 24) / 255.0;
    if (a == 0) return Color::clear();
    auto channel = [&](int shift) { return static_cast<double>((p >> shift) & 0xff) / 255.0 / a; };
    return {channel(16), channel(8), channel(0), a};
  }
};

}  // namespace vessora::quartz
