#include "platform/appkit/turning_making.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/window.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::appkit {

using namespace turning;

bool TurningComposition::Making::chainAllows() {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Layer& layer = *chain[i].layer;
    // A border is drawn over the sublayers.
    if (layer.borderWidth() > 0 && layer.borderColor()) return false;
    if (layer.masksToBounds()) {
      // The sweep within the clip, clear of its rounded corners.
      const quartz::Rect b = layer.bounds();
      const double inset = layer.cornerRadius();
      const quartz::Point p = toPixels[i].apply({b.origin.x + inset, b.origin.y + inset});
      const quartz::Point q = toPixels[i].apply({b.maxX() - inset, b.maxY() - inset});
      if (made.area.x < std::min(p.x, q.x) || made.area.y < std::min(p.y, q.y) ||
          made.area.x + made.area.width > std::max(p.x, q.x) || made.area.y + made.area.height > std::max(p.y, q.y)) {
        return false;
      }
    }
    // A shadow takes the shape of its whole body: the turning layers must
    // lie where the body's own ink is opaque already.
    if (layer.shadowOpacity() > 0 && layer.shadowColor()) {
      auto body = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
        for (std::size_t k = 0; k < i; ++k) {
          clearOwn(*copy[k].layer);
          const auto& subs = copy[k].layer->sublayers();
          for (std::size_t j = 0; j < subs.size(); ++j) {
            if (j != copy[k].next) subs[j]->setHidden(true);
          }
        }
        copy[i].layer->setShadowOpacity(0);
        for (const auto& sub : copy[i].layer->sublayers()) sub->setHidden(true);
      }, chain, &frame);
      if (!body) return false;
      for (int y = made.area.y; y < made.area.y + made.area.height; ++y) {
        for (int x = made.area.x; x < made.area.x + made.area.width; ++x) {
          const bool swept = std::any_of(discs.begin(), discs.end(), [&](const Disc& d) { return d.contains(x + 0.5, y + 0.5); });
          const std::size_t k = framed(x, y);
          const std::uint32_t pixel = body->pixels[k];
          // The parent's own tints change its body: its shadow follows
          // them below.
          const bool tinted = tints && (tintInk[k] || (i < last && ownInk(k)));
          if ((swept || tinted) && (pixel >> 24) != 0xff) return false;
        }
      }
    }
  }
  return true;
}

// With tints, the parent's own ink and all its other sublayers are
// laid apart; where the parent casts a shadow, its ink is drawn in black
// with the rim's alpha `rim` and taken away again, so the shadow is as
// that ink casts it.
Result<quartz::Bitmap> TurningComposition::Making::drawBelow(double rim) {
  return drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const auto& subs = copy[i].layer->sublayers();
      const std::size_t from = i == last ? (tints ? 0 : at.front()) : copy[i].next + 1;
      for (std::size_t j = from; j < subs.size(); ++j) subs[j]->setHidden(true);
    }
    auto* top = dynamic_cast<quartz::ShapeLayer*>(copy[last].layer.get());
    if (!tints || !top) return;
    if (!parentShadowed) {
      top->setFillColor(std::nullopt);
      top->setStrokeColor(std::nullopt);
      return;
    }
    if (top->fillColor()) top->setFillColor(quartz::Color::black());
    if (top->strokeColor()) top->setStrokeColor(quartz::Color{0, 0, 0, rim});
  }, chain, &frame);
}

bool TurningComposition::Making::drawUnderAndOver() {
  parentShadowed = parent->shadowOpacity() > 0 && parent->shadowColor();
  // Half the rim's alpha leaves something of what lies under it everywhere.
  constexpr double kHalfRim = 0.5;
  below = drawBelow(0);
  if (litRim) lit = drawBelow(kHalfRim);
  above = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
      clearOwn(*copy[i].layer);
      const auto& subs = copy[i].layer->sublayers();
      const std::size_t to = i == last ? (tints ? subs.size() : at.back() + 1) : copy[i].next;
      for (std::size_t j = 0; j < std::min(to, subs.size()); ++j) subs[j]->setHidden(true);
    }
  }, chain, &frame);
  if (!below || !above || !lit) return false;
  if (tints && parentShadowed) {
    const quartz::Bitmap* fill = nullptr;
    const quartz::Bitmap* stroke = nullptr;
    for (std::size_t t = 0; t < sources.size(); ++t) {
      if (sources[t].source == Source::fill) fill = &tintPictures[t];
      if (sources[t].source == Source::stroke) stroke = &tintPictures[t];
    }
    liftBlackInk(below.value(), fill, stroke, 0);
    if (litRim) {
      liftBlackInk(lit.value(), fill, stroke, kHalfRim);
      // The shadow goes with the rim's alpha in proportion: as the whole
      // rim casts it, twice the half rim's less none.
      for (std::size_t k = 0; k < lit->pixels.size(); ++k) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const int half = static_cast<int>((lit->pixels[k] >> shift) & 0xff);
          const int none = static_cast<int>((below->pixels[k] >> shift) & 0xff);
          out |= static_cast<std::uint32_t>(std::clamp(2 * half - none, 0, 255)) << shift;
        }
        lit.value().pixels[k] = out;
      }
      // The shadow's edge moves with the rim, beyond its ink.
      int left = whole.width, right = -1, top = whole.height, bottom = -1;
      for (int y = frame.y; y < frame.y + frame.height; ++y) {
        for (int x = frame.x; x < frame.x + frame.width; ++x) {
          const std::size_t k = framed(x, y);
          if (lit->pixels[k] == below->pixels[k]) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      if (right >= left) made.area = made.area.united({left, top, right - left + 1, bottom - top + 1});
    }
  }
  // An opaque window shows the black of its backing store where its layers
  // leave it clear.
  if (window.isOpaque()) {
    for (auto& pixel : below.value().pixels) pixel |= 0xff000000u;
    for (auto& pixel : lit.value().pixels) pixel |= 0xff000000u;
  }
  return true;
}

void TurningComposition::Making::compose() {
  made.area = made.area.intersected(frame);
  const quartz::PixelRect inFrame{made.area.x - frame.x, made.area.y - frame.y, made.area.width, made.area.height};
  made.below = crop(*below, inFrame);
  made.above = crop(*above, inFrame);
  // What lies over the turning layers but never where their ink goes is
  // laid on what lies under them once, not on every frame.
  bool apart = true;
  for (int y = 0; y < made.area.height && apart; ++y) {
    for (int x = 0; x < made.area.width && apart; ++x) {
      if (!(made.above.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(made.area.width) +
                              static_cast<std::size_t>(x)] >> 24)) {
        continue;
      }
      const double px = made.area.x + x + 0.5, py = made.area.y + y + 0.5;
      apart = std::none_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
        const double from = std::hypot(px - d.disc.centre.x, py - d.disc.centre.y);
        // A pixel's reach either way.
        return from + 1 >= d.inner && from - 1 <= d.disc.radius;
      });
    }
  }
  if (litRim) made.belowLit = crop(*lit, inFrame);
  if (apart) {
    layOver(made.below, made.above);
    if (litRim) layOver(made.belowLit, made.above);
    made.above = {};
  }
  for (std::size_t t = 0; t < sources.size(); ++t) {
    Tint tint;
    tint.coverage = sources[t].source == Source::fill || sources[t].source == Source::stroke ||
                    sources[t].source == Source::sublayerFill;
    tint.overRuns = sources[t].source != Source::fill && sources[t].source != Source::stroke &&
                    sources[t].sublayer > at.back();
    tint.picture = crop(tintPictures[t], inFrame);
    tint.box = inkBox(tint.picture);
    if (tint.box.isEmpty()) continue;
    tint.bands = bandsWhere(tint.picture, [](std::uint32_t pixel) { return (pixel >> 24) != 0; });
    // Nothing under an opaque fill's whole coverage shows.
    if (sources[t].source == Source::fill && opaqueFill) {
      made.belowBands = bandsWhere(tint.picture, [](std::uint32_t pixel) { return (pixel >> 24) != 0xff; });
    }
    made.tints.push_back(std::move(tint));
    made.tintSources_.push_back(sources[t]);
  }
  if (tints) {
    made.tinted_ = parent;
    made.tintStandIn_ = parent->presentationLayer();
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    made.runs.push_back(crop(drawn[i].picture, made.area));
    const quartz::PixelRect box{boxes[i].x - made.area.x, boxes[i].y - made.area.y, boxes[i].width, boxes[i].height};
    made.runBoxes.push_back(box);
    const Disc& d = drawn[i].disc;
    made.runBands.push_back(bandsOf({{d.centre.x - made.area.x, d.centre.y - made.area.y}, d.radius}, drawn[i].inner, box));
  }
}

}  // namespace vessora::appkit
