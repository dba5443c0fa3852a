#pragma once

#include <algorithm>

#include "platform/appkit/types.h"

namespace vessora::appkit {

enum class ImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

// Where an image of `image` size goes in `bounds` under `scaling`: centred,
// and shrunk or grown keeping its aspect as the scaling allows.
inline Rect scaledImageRect(Size image, Rect bounds, ImageScaling scaling) {
  if (scaling == ImageScaling::axesIndependently) return bounds;
  const bool tooLarge = image.width > bounds.width() || image.height > bounds.height();
  double f = 1;
  if (scaling == ImageScaling::proportionallyUpOrDown || (scaling == ImageScaling::proportionallyDown && tooLarge)) {
    f = std::min(bounds.width() / std::max(image.width, 1e-9), bounds.height() / std::max(image.height, 1e-9));
  }
  return {bounds.midX() - image.width * f / 2, bounds.midY() - image.height * f / 2, image.width * f,
          image.height * f};
}

}  // namespace vessora::appkit
