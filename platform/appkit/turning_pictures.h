/*
 * Draws edited copies of a layer tree into bitmaps and works on the pixels that come back: cutting
 * them, laying one picture over another, and covering ink with narrow bands. `edit` is handed the
 * chain as followed in the copy, so its steps name the copy's layers. Rects and discs count in
 * picture pixels, rows from the top.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/appkit/turning_layers.h"
#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"
#include "platform/quartz/renderer.h"

// The pictures a turning composition is made of, and their pixels.
namespace vessora::appkit::turning {

struct Disc {
  quartz::Point centre;
  double radius = 0;
  bool contains(double x, double y) const { return std::hypot(x - centre.x, y - centre.y) <= radius; }
};

Result<quartz::Bitmap> drawEdited(const Layer& root, quartz::Size size, double scale,
                                  const std::function<void(const std::vector<Step>&)>& edit,
                                  const std::vector<Step>& chain, const quartz::PixelRect* frame = nullptr);
// `r` must lie within `from`, as nothing is clipped here.
quartz::Bitmap crop(const quartz::Bitmap& from, const quartz::PixelRect& r);
void layOver(quartz::Bitmap& under, const quartz::Bitmap& over);
quartz::PixelRect inkBox(const quartz::Bitmap& picture);
std::vector<quartz::PixelRect> bandsWhere(const quartz::Bitmap& picture,
                                          const std::function<bool(std::uint32_t)>& wanted);
void liftBlackInk(quartz::Bitmap& drawn, const quartz::Bitmap* fill, const quartz::Bitmap* stroke, double rim);
std::vector<quartz::PixelRect> bandsOf(const Disc& disc, double inner, const quartz::PixelRect& box);

}  // namespace vessora::appkit::turning
