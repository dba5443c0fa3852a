#include "platform/appkit/turning_making.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::appkit {

using namespace turning;

bool TurningComposition::Making::drawTints() {
  // Each tint alone over clear, as the window's picture has it: a coverage
  // in white, a sublayer as drawn fully opaque. The area takes in their ink.
  // With tints, what is drawn for the server is drawn only where the
  // parent's layers reach, their shadows and a rim that has yet to show
  // included: the window's whole picture costs a clear and a pass on each.
  tints = !sources.empty();
  whole = {0, 0, width, height};
  frame = whole;
  if (tints) {
    const int rim = parentShape ? static_cast<int>(std::ceil(parentShape->lineWidth() * scale)) + 2 : 2;
    const quartz::PixelRect reach =
        quartz::inkRect(*root, size, scale, [&](const Layer& layer) { return &layer == parent.get(); });
    const int grow = rim + static_cast<int>(std::ceil(std::max(0.0, parent->shadowRadius()) * scale));
    frame = quartz::PixelRect{reach.x - grow, reach.y - grow, reach.width + 2 * grow, reach.height + 2 * grow}
                .united(made.area)
                .intersected(whole);
  }
  if (tints) tintInk.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), false);
  for (const TintSource& source : sources) {
    const bool own = source.source == Source::fill || source.source == Source::stroke;
    auto picture = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
      for (std::size_t i = 0; i < copy.size(); ++i) {
        clearOwn(*copy[i].layer);
        const auto& subs = copy[i].layer->sublayers();
        for (std::size_t j = 0; j < subs.size(); ++j) {
          const bool kept = i == last ? !own && j == source.sublayer : j == copy[i].next;
          if (!kept) subs[j]->setHidden(true);
        }
      }
      Layer& top = *copy[last].layer;
      auto* topShape = dynamic_cast<quartz::ShapeLayer*>(&top);
      if (source.source == Source::fill && topShape) topShape->setFillColor(quartz::Color::white());
      if (source.source == Source::stroke && topShape) topShape->setStrokeColor(quartz::Color::white());
      if (own) return;
      Layer& sub = *top.sublayers()[source.sublayer];
      if (source.source == Source::sublayerFill) {
        if (auto* shape = dynamic_cast<quartz::ShapeLayer*>(&sub)) shape->setFillColor(quartz::Color::white());
      }
      if (source.source != Source::still) sub.setOpacity(1);
    }, chain, &frame);
    if (!picture) return false;
    quartz::PixelRect ink = inkBox(*picture);
    ink.x += frame.x;
    ink.y += frame.y;
    if (!own) {
      for (std::size_t k = 0; k < picture->pixels.size(); ++k) {
        if (picture->pixels[k] >> 24) tintInk[k] = true;
      }
    }
    made.area = made.area.united(ink);
    tintPictures.push_back(std::move(picture).value());
  }
  return true;
}

std::size_t TurningComposition::Making::framed(int x, int y) const {
  return static_cast<std::size_t>(y - frame.y) * static_cast<std::size_t>(frame.width) +
         static_cast<std::size_t>(x - frame.x);
}

bool TurningComposition::Making::ownInk(std::size_t k) const {
  for (std::size_t t = 0; t < sources.size(); ++t) {
    const bool own = sources[t].source == Source::fill || sources[t].source == Source::stroke;
    if (own && (tintPictures[t].pixels[k] >> 24)) return true;
  }
  return false;
}

}  // namespace vessora::appkit
