/*
 * Counts the pixels in which two equally sized bitmaps visibly differ and gives that count as a
 * share of the reference.
 */
#include "ui/gallery/picture_comparison.h"

#include <cstdlib>

namespace vessora::gallery {

PictureDifference compare(const quartz::Bitmap& picture, const quartz::Bitmap& reference, int channelTolerance) {
  PictureDifference d;
  d.sameSize = picture.width == reference.width && picture.height == reference.height &&
               picture.pixels.size() == reference.pixels.size();
  // Leaving here keeps the share at 1, so a size mismatch or two empty bitmaps do not match by
  // default.
  if (!d.sameSize || reference.pixels.empty()) return d;
  for (std::size_t i = 0; i < reference.pixels.size(); ++i) {
    const std::uint32_t a = picture.pixels[i], b = reference.pixels[i];
    for (int shift : {0, 8, 16, 24}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > channelTolerance) {
        ++d.differingPixels;
        // One channel is enough; a pixel counts once.
        break;
      }
    }
  }
  d.share = static_cast<double>(d.differingPixels) / static_cast<double>(reference.pixels.size());
  return d;
}

}  // namespace vessora::gallery
