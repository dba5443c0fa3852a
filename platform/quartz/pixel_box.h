#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/quartz/bitmap.h"
#include "platform/quartz/renderer.h"

namespace vessora::quartz {

// The smallest box holding every pixel of `picture` whose index `chosen`
// picks; empty when it picks none.
template <typename Chosen>
PixelRect boxWhere(const Bitmap& picture, Chosen chosen) {
  int left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!chosen(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x))) {
        continue;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace vessora::quartz
