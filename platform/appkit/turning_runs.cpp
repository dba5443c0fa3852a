/*
 * Draws the turning layers as pictures and measures how far their ink reaches as it turns.
 * Neighbours that turn alike are drawn together, and a later run may still be merged into an
 * earlier one about the same centre. What remains in drawn becomes the composition's turning
 * entries, with a disc and a box for each and an area around them all.
 */
#include "platform/appkit/turning_making.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/layer.h"

namespace vessora::appkit {

using namespace turning;

bool TurningComposition::Making::drawRuns() {
  // Runs of neighbours that turn as one are one picture.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (const std::size_t i : at) {
    // Compared with the run's first layer, not the one just before, so small differences cannot
    // add up along a run.
    if (!runs.empty() && turnAlike(*parent->sublayers()[runs.back().first], *parent->sublayers()[i], now)) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  for (const auto& [first, end] : runs) {
    const std::shared_ptr<Layer> model = parent->sublayers()[first];
    auto picture = drawEdited(*root, size, scale, [&, first = first, end = end](const std::vector<Step>& copy) {
      for (std::size_t i = 0; i < copy.size(); ++i) {
        clearOwn(*copy[i].layer);
        const auto& subs = copy[i].layer->sublayers();
        for (std::size_t j = 0; j < subs.size(); ++j) {
          // Above the parent only the way down to it stays visible; in the parent, only the run.
          // For a run of 3 to 4, sublayers 0 to 2 and those from 5 on are hidden.
          const bool kept = i == last ? j >= first && j <= end : j == copy[i].next;
          if (!kept) subs[j]->setHidden(true);
        }
      }
      // As it stands, unturned.
      for (std::size_t j = first; j <= end; ++j) {
        // The copy holds the transforms of the moment. The model's replace them so that the
        // picture agrees with drawnToPixels below.
        copy[last].layer->sublayers()[j]->setTransform(parent->sublayers()[j]->transform());
      }
    }, chain);
    if (!picture) return false;
    Drawn d;
    d.first = model;
    d.run.layer = model;
    d.run.parentToPixels = toPixels[last];
    d.run.drawnToPixels = placement(*model, model->transform()).then(toPixels[last]);
    const quartz::Rect b = model->bounds();
    d.disc.centre = d.run.drawnToPixels.apply(
        {b.origin.x + model->anchorPoint().x * b.size.width, b.origin.y + model->anchorPoint().y * b.size.height});
    d.inner = std::hypot(width, height);
    for (int y = 0; y < picture->height; ++y) {
      for (int x = 0; x < picture->width; ++x) {
        if (picture->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width) +
                            static_cast<std::size_t>(x)] >> 24) {
          const double from = std::hypot(x + 0.5 - d.disc.centre.x, y + 0.5 - d.disc.centre.y);
          d.disc.radius = std::max(d.disc.radius, from);
          d.inner = std::min(d.inner, from);
        }
      }
    }
    // A pixel's far corner, and the edge resampling softens.
    d.disc.radius += 2;
    // Ink between 10 and 18 pixels from the centre thus gives an inner of 8 and a radius of 20.
    d.inner = std::max(0.0, d.inner - 2);
    d.picture = std::move(picture).value();
    bool merged = false;
    for (std::size_t g = drawn.size(); g-- > 0 && !merged;) {
      if (d.disc.centre != drawn[g].disc.centre || !turnAlike(*drawn[g].first, *model, now)) continue;
      // Merging moves this run beneath those in between, which is only unseen if their rings keep
      // clear of its own. With none in between the test passes at once.
      if (std::all_of(drawn.begin() + static_cast<std::ptrdiff_t>(g) + 1, drawn.end(),
                      [&](const Drawn& between) { return d.apart(between); })) {
        Drawn& into = drawn[g];
        layOver(into.picture, d.picture);
        into.disc.radius = std::max(into.disc.radius, d.disc.radius);
        into.inner = std::min(into.inner, d.inner);
        merged = true;
      }
      // The nearest match decides, merged or not; earlier ones are not tried.
      break;
    }
    if (!merged) drawn.push_back(std::move(d));
  }
  return true;
}

bool TurningComposition::Making::sweepArea() {
  for (const Drawn& d : drawn) {
    const Disc& disc = d.disc;
    // Rounded outwards: a centre at 50 with radius 20.5 gives 29 to 71, a width of 42.
    const quartz::PixelRect box{static_cast<int>(std::floor(disc.centre.x - disc.radius)),
                                static_cast<int>(std::floor(disc.centre.y - disc.radius)), 0, 0};
    const int right = static_cast<int>(std::ceil(disc.centre.x + disc.radius));
    const int bottom = static_cast<int>(std::ceil(disc.centre.y + disc.radius));
    // Ink turned in from outside the window was never drawn.
    if (box.x < 0 || box.y < 0 || right > width || bottom > height) return false;
    // boxes, discs and turning_ grow together, so one index means the same run in each.
    boxes.push_back({box.x, box.y, right - box.x, bottom - box.y});
    made.area = made.area.united(boxes.back());
    made.turning_.push_back(d.run);
    discs.push_back(disc);
  }
  return !made.area.isEmpty();
}

}  // namespace vessora::appkit
