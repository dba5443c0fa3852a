#include "platform/appkit/turning_pictures.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/layer.h"
#include "platform/quartz/pixel_box.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit::turning {

// Draws a presentation copy of the window's tree after `edit` changed it:
// the whole picture, or only the pixels of `frame` in it.
Result<quartz::Bitmap> drawEdited(const Layer& root, quartz::Size size, double scale,
                                  const std::function<void(const std::vector<Step>&)>& edit,
                                  const std::vector<Step>& chain, const quartz::PixelRect* frame) {
  std::shared_ptr<Layer> copy = root.presentationLayer();
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  edit(follow(copy, chain));
  if (frame) {
    // Rows count from the top, points from the bottom.
    const double bottom = size.height * scale - frame->y - frame->height;
    copy->setPosition({copy->position().x - frame->x / scale, copy->position().y - bottom / scale});
    size = {frame->width / scale, frame->height / scale};
  }
  quartz::Transaction::commit();
  return quartz::renderToBitmap(*copy, size, scale);
}

quartz::Bitmap crop(const quartz::Bitmap& from, const quartz::PixelRect& r) {
  quartz::Bitmap out{r.width, r.height, {}};
  out.pixels.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  for (int y = 0; y < r.height; ++y) {
    std::copy_n(&from.pixels[static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(from.width) +
                             static_cast<std::size_t>(r.x)],
                r.width, &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width)]);
  }
  return out;
}

// Lays premultiplied `over` on `under`, a picture of the same size.
void layOver(quartz::Bitmap& under, const quartz::Bitmap& over) {
  for (std::size_t i = 0; i < under.pixels.size(); ++i) {
    const std::uint32_t top = over.pixels[i], bottom = under.pixels[i];
    const std::uint32_t keep = 255 - (top >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t channel = ((top >> shift) & 0xff) + (((bottom >> shift) & 0xff) * keep + 127) / 255;
      out |= std::min<std::uint32_t>(channel, 255) << shift;
    }
    under.pixels[i] = out;
  }
}

// The box of the pixels of `picture` that have ink.
quartz::PixelRect inkBox(const quartz::Bitmap& picture) {
  return quartz::boxWhere(picture, [&](std::size_t at) { return (picture.pixels[at] >> 24) != 0; });
}

// Bands of a few rows that cover the pixels of `picture` that `wanted`
// chooses, each as wide as they are within it, less the widest run of
// unchosen pixels between them.
std::vector<quartz::PixelRect> bandsWhere(const quartz::Bitmap& picture,
                                          const std::function<bool(std::uint32_t)>& wanted) {
  constexpr int kRows = 4;
  std::vector<quartz::PixelRect> bands;
  std::vector<bool> chosen(static_cast<std::size_t>(picture.width));
  for (int top = 0; top < picture.height; top += kRows) {
    const int bottom = std::min(top + kRows, picture.height);
    std::fill(chosen.begin(), chosen.end(), false);
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (wanted(picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                  static_cast<std::size_t>(x)])) {
          chosen[static_cast<std::size_t>(x)] = true;
        }
      }
    }
    int left = -1, right = -1, holeLeft = 0, holeRight = 0;
    for (int x = 0; x < picture.width; ++x) {
      if (!chosen[static_cast<std::size_t>(x)]) continue;
      if (left < 0) left = x;
      if (right >= 0 && x - right - 1 > holeRight - holeLeft) {
        holeLeft = right + 1;
        holeRight = x;
      }
      right = x;
    }
    if (left < 0) continue;
    if (holeRight > holeLeft) {
      bands.push_back({left, top, holeLeft - left, bottom - top});
      bands.push_back({holeRight, top, right + 1 - holeRight, bottom - top});
    } else {
      bands.push_back({left, top, right + 1 - left, bottom - top});
    }
  }
  return bands;
}

// Takes away from `drawn` black ink laid over it by a shape filled where
// `fill` covers (opaque) and stroked where `stroke` covers with the alpha
// `rim`: what lay under the ink, the shape's own shadow included. Where the
// ink covers all, nothing of that shows: clear.
void liftBlackInk(quartz::Bitmap& drawn, const quartz::Bitmap* fill, const quartz::Bitmap* stroke, double rim) {
  for (std::size_t k = 0; k < drawn.pixels.size(); ++k) {
    const double f = fill ? static_cast<double>(fill->pixels[k] >> 24) / 255 : 0;
    const double s = stroke ? static_cast<double>(stroke->pixels[k] >> 24) / 255 * rim : 0;
    const double leaves = (1 - f) * (1 - s);
    if (leaves >= 1) continue;
    if (leaves < 1.0 / 255) {
      drawn.pixels[k] = 0;
      continue;
    }
    const std::uint32_t pixel = drawn.pixels[k];
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const double channel = static_cast<double>((pixel >> shift) & 0xff) / leaves;
      out |= static_cast<std::uint32_t>(std::clamp(std::lround(channel), 0L, 255L)) << shift;
    }
    // The ink's own alpha adds to what it leaves of the alpha under it.
    const double alpha = (static_cast<double>(pixel >> 24) - 255 * (1 - leaves)) / leaves;
    out |= static_cast<std::uint32_t>(std::clamp(std::lround(alpha), 0L, 255L)) << 24;
    drawn.pixels[k] = out;
  }
}

// Bands of a few rows, each as wide as the ring between `inner` and the
// disc's radius is within it, less the hole where the ring leaves one:
// together they cover the ring, within `box`.
std::vector<quartz::PixelRect> bandsOf(const Disc& disc, double inner, const quartz::PixelRect& box) {
  constexpr int kRows = 4;
  std::vector<quartz::PixelRect> bands;
  const double cx = disc.centre.x, cy = disc.centre.y;
  for (int top = box.y; top < box.y + box.height; top += kRows) {
    const int bottom = std::min(top + kRows, box.y + box.height);
    // The band's row edges nearest to and farthest from the centre.
    const double nearest = cy >= top && cy <= bottom ? 0 : std::min(std::abs(top - cy), std::abs(bottom - cy));
    const double farthest = std::max(std::abs(top - cy), std::abs(bottom - cy));
    const double outer = std::sqrt(std::max(0.0, disc.radius * disc.radius - nearest * nearest));
    if (outer <= 0) continue;
    const double hole = std::sqrt(std::max(0.0, inner * inner - farthest * farthest));
    const int left = std::max(box.x, static_cast<int>(std::floor(cx - outer)));
    const int right = std::min(box.x + box.width, static_cast<int>(std::ceil(cx + outer)));
    const int holeLeft = static_cast<int>(std::ceil(cx - hole)), holeRight = static_cast<int>(std::floor(cx + hole));
    if (holeRight - holeLeft < 1) {
      if (right > left) bands.push_back({left, top, right - left, bottom - top});
      continue;
    }
    if (holeLeft > left) bands.push_back({left, top, holeLeft - left, bottom - top});
    if (right > holeRight) bands.push_back({holeRight, top, right - holeRight, bottom - top});
  }
  return bands;
}

}  // namespace vessora::appkit::turning
