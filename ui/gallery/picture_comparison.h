#pragma once

#include <cstddef>

#include "platform/quartz/bitmap.h"

namespace vessora::gallery {

// How far a fresh picture of a page is from its reference.
struct PictureDifference {
  bool sameSize = false;
  std::size_t differingPixels = 0;
  // Of all the reference's pixels.
  double share = 1;
};

// A pixel differs when one of its channels is off by more than
// `channelTolerance` (of 255): text edges that come out a shade apart on
// another machine pass, a moved or missing shape does not.
PictureDifference compare(const quartz::Bitmap& picture, const quartz::Bitmap& reference, int channelTolerance = 40);

// Same size, and at most `maxShare` of the pixels differ.
inline bool matches(const PictureDifference& d, double maxShare = 0.002) { return d.sameSize && d.share <= maxShare; }

}  // namespace vessora::gallery
