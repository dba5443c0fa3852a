#include "platform/appkit/turning_composition.h"

#include "platform/appkit/turning_layers.h"
#include "platform/appkit/window.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

using namespace turning;

bool TurningComposition::stands(const Window& window, double scale) const {
  return quartz::layerChangeCount() == changes_ && window.frame().size == size_ && scale == scale_;
}

std::vector<AffineTransform> TurningComposition::placesNow() const {
  std::vector<AffineTransform> places;
  places.reserve(turning_.size());
  const double now = quartz::currentMediaTime();
  const AffineTransform fromArea = AffineTransform::translation(area.x, area.y);
  const AffineTransform toArea = AffineTransform::translation(-area.x, -area.y);
  for (const Run& run : turning_) {
    auto layer = run.layer.lock();
    if (!layer) {
      // A run whose layer is gone still takes a slot, so that places[i] goes on belonging to
      // runs[i].
      places.push_back({});
      continue;
    }
    quartz::UncountedChanges quiet;
    // The turn on a stand-in for the layer: a presentation of the whole
    // tree would copy every layer of the window each frame. One serves
    // every run and frame, which then allocate nothing for it.
    if (!standIn_) standIn_ = Layer::make();
    standIn_->setTransform(layer->transform());
    const double local = layer->convertTime(now);
    for (const auto& animation : layer->runningAnimations()) animation->apply(local, *standIn_);
    const AffineTransform nowToPixels = placement(*layer, standIn_->transform()).then(run.parentToPixels);
    // Read left to right: area pixel to window pixel, back through the layer's present turn into
    // its own space, out again as it was drawn, then to the picture. With the area at (100, 40),
    // pixel (10.5, 10.5) becomes (110.5, 50.5); if the layer stands as drawn, the two middle maps
    // cancel and it returns to (10.5, 10.5).
    places.push_back(fromArea.then(inverted(nowToPixels)).then(run.drawnToPixels).then(toArea));
  }
  return places;
}

TurningComposition::TintsNow TurningComposition::tintsNow() const {
  TintsNow now;
  auto model = tinted_.lock();
  // Without a tinted superlayer the colours stay empty and lit stays 0.
  if (!model || !tintStandIn_) return now;
  quartz::UncountedChanges quiet;
  quartz::WithoutImplicitAnimations still;
  // The model's values on the stand-in, then what runs on them at this
  // moment: a presentation of the whole tree would copy every layer of the
  // window each frame.
  Layer& shown = *tintStandIn_;
  auto* shownShape = dynamic_cast<quartz::ShapeLayer*>(&shown);
  const auto* modelShape = dynamic_cast<const quartz::ShapeLayer*>(model.get());
  for (const TintSource& source : tintSources_) {
    if (source.source == Source::fill && shownShape && modelShape) shownShape->setFillColor(modelShape->fillColor());
    if (source.source == Source::stroke && shownShape && modelShape) {
      shownShape->setStrokeColor(modelShape->strokeColor());
    }
    if (source.source == Source::sublayerFill || source.source == Source::sublayerOpacity) {
      const Layer& from = *model->sublayers()[source.sublayer];
      Layer& to = *shown.sublayers()[source.sublayer];
      to.setOpacity(from.opacity());
      const auto* fromShape = dynamic_cast<const quartz::ShapeLayer*>(&from);
      if (auto* toShape = dynamic_cast<quartz::ShapeLayer*>(&to); toShape && fromShape) {
        toShape->setFillColor(fromShape->fillColor());
      }
    }
  }
  const double media = quartz::currentMediaTime();
  // The superlayer's animations may set sublayers' values by name, so they run after the model
  // values are copied; a sublayer's own animations come last and win.
  for (const auto& animation : model->runningAnimations()) animation->apply(model->convertTime(media), shown);
  for (const TintSource& source : tintSources_) {
    if (source.source != Source::sublayerFill && source.source != Source::sublayerOpacity) continue;
    const Layer& sub = *model->sublayers()[source.sublayer];
    for (const auto& animation : sub.runningAnimations()) {
      animation->apply(sub.convertTime(media), *shown.sublayers()[source.sublayer]);
    }
  }

  const quartz::Color none = quartz::Color::clear();
  for (const TintSource& source : tintSources_) {
    quartz::Color colour = quartz::Color::white();
    switch (source.source) {
      case Source::fill: colour = shownShape ? shownShape->fillColor().value_or(none) : none; break;
      case Source::stroke: colour = shownShape ? shownShape->strokeColor().value_or(none) : none; break;
      case Source::sublayerFill: {
        const Layer& sub = *shown.sublayers()[source.sublayer];
        const auto* filled = dynamic_cast<const quartz::ShapeLayer*>(&sub);
        colour = filled ? filled->fillColor().value_or(none) : none;
        // A fill of alpha 0.8 in a sublayer at opacity 0.5 is laid at 0.4.
        colour.alpha *= sub.opacity();
        break;
      }
      case Source::sublayerOpacity: colour.alpha = shown.sublayers()[source.sublayer]->opacity(); break;
      case Source::still: break;
    }
    now.colours.push_back(colour);
  }
  if (belowLit.width > 0 && shownShape && shownShape->strokeColor()) now.lit = shownShape->strokeColor()->alpha;
  return now;
}

}  // namespace vessora::appkit
