/*
 * Works through the stages that turn a window's tree into a composition, and gives none as soon as
 * one stage cannot go on. The window is brought up to date first, its layers are sorted into those
 * that turn and those that change colour, and the root then stands at the picture's corner while
 * the pictures are drawn. The stages share their findings through the fields of Making, so each
 * relies on those before it: the chain gives toPixels, which places the runs, whose area the tints
 * then widen.
 */
#include "platform/appkit/turning_making.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "platform/appkit/window.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

using namespace turning;

std::optional<TurningComposition> TurningComposition::make(Window& window, double scale) {
  return Making(window, scale).make();
}

std::optional<TurningComposition> TurningComposition::Making::make() {
  window.updateIfNeeded();
  quartz::UncountedChanges quiet;
  root = window.layer();
  size = window.frame().size;
  if (size.width <= 0 || size.height <= 0 || scale <= 0 || root->isHidden()) return std::nullopt;
  if (!findLayers() || !findTints()) return std::nullopt;

  // Pixels of the window as drawn from its own corner, as renderWindow
  // draws it: y up in points, x right.
  const quartz::Point onScreen = root->position();
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  root->setPosition({0, 0});
  quartz::Transaction::commit();
  // Puts the root back on each return below, the early one included. Declared after `quiet`, it is
  // destroyed before it, so this second move also falls within the life of `quiet`.
  struct Restore {
    std::shared_ptr<Layer> root;
    quartz::Point place;
    ~Restore() {
      quartz::Transaction::begin();
      quartz::Transaction::setDisableActions(true);
      root->setPosition(place);
      quartz::Transaction::commit();
    }
  } restore{root, onScreen};

  placeChain();
  // The order matters: drawRuns needs toPixels and now, sweepArea reads what drawRuns left in
  // drawn, and drawTints widens the area that sweepArea began.
  if (!drawRuns() || !sweepArea() || !drawTints() || !chainAllows() || !drawUnderAndOver()) return std::nullopt;
  compose();
  return std::move(made);
}

bool TurningComposition::Making::findLayers() {
  if (root->hasRunningAnimations() || !findTurning(root, parent, at, tinted) || !parent) return false;
  // The indexes must follow one another: 2, 3, 4 pass, 2, 4 do not. drawRuns keeps a whole range
  // of sublayers for a run, so a gap could bring a layer that does not turn into its picture.
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i] != at[i - 1] + 1) return false;
  }
  chain = chainTo(root, *parent);
  // A group draws its content apart and lays it down as one.
  for (const Step& step : chain) {
    if (step.layer->opacity() < 1 || step.layer->mask()) return false;
  }
  for (const std::size_t i : at) {
    const Layer& turning = *parent->sublayers()[i];
    const bool shadowed = turning.shadowOpacity() > 0 && turning.shadowColor();
    if (shadowed && (turning.shadowOffset().width != 0 || turning.shadowOffset().height != 0)) return false;
  }
  return true;
}

bool TurningComposition::Making::findTints() {
  // What changes colour or opacity: the parent's fill and stroke, and each
  // of its other sublayers' fill (a shape that is only filled) or opacity.
  // Each of the parent's other sublayers is then a picture of its own.
  parentShape = dynamic_cast<const quartz::ShapeLayer*>(parent.get());
  if (!tinted.empty()) {
    std::vector<std::pair<const Layer*, std::string>> targets;
    for (const auto& layer : tinted) {
      for (const auto& animation : layer->runningAnimations()) tintTargets(*animation, *layer, targets);
    }
    // Sets, since several animations of one property on one layer count once. A target that is
    // neither the parent nor one of its direct sublayers, or that itself turns, ends the attempt.
    std::vector<std::set<std::string>> bySublayer(parent->sublayers().size());
    std::set<std::string> own;
    for (const auto& [changed, property] : targets) {
      const Layer* target = changed;
      if (target == parent.get()) {
        own.insert(property);
        continue;
      }
      const auto& subs = parent->sublayers();
      const auto found = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == target; });
      if (found == subs.end()) return false;
      const auto index = static_cast<std::size_t>(found - subs.begin());
      if (std::find(at.begin(), at.end(), index) != at.end()) return false;
      bySublayer[index].insert(property);
    }
    if (own.contains("opacity") || (!own.empty() && !parentShape)) return false;
    const bool shadowed = parent->shadowOpacity() > 0 && parent->shadowColor();
    if (parentShape && parentShape->fillColor()) {
      // The present colour counts along with those gathered from the animations: a single one with
      // alpha 0.5 leaves opaqueFill false.
      std::vector<quartz::Value> fills{*parentShape->fillColor()};
      for (const auto& animation : parent->runningAnimations()) coloursOf(*animation, "fillColor", fills);
      opaqueFill = std::all_of(fills.begin(), fills.end(), [](const quartz::Value& fill) {
        const auto* colour = std::get_if<quartz::Color>(&fill);
        return colour && colour->alpha == 1;
      });
    }
    if (parentShape && shadowed) {
      // The shadow follows the body's alpha: a fill's must hold, a rim's
      // moves it as it moves the rim's own ink.
      if (parentShape->fillColor() && !opaqueFill) return false;
      litRim = own.contains("strokeColor") && parentShape->strokeColor() && parentShape->lineWidth() > 0;
    }
    // Sources go in from back to front: fill, stroke, then sublayers by index. The 0 here is a
    // filler, as drawTints reads the index for sublayers only.
    if (parentShape && parentShape->fillColor()) sources.push_back({Source::fill, 0});
    if (parentShape && parentShape->strokeColor() && parentShape->lineWidth() > 0) {
      sources.push_back({Source::stroke, 0});
    }
    for (std::size_t i = 0; i < parent->sublayers().size(); ++i) {
      const Layer& sub = *parent->sublayers()[i];
      if (sub.isHidden() || std::find(at.begin(), at.end(), i) != at.end()) continue;
      const auto& changed = bySublayer[i];
      // A sublayer that changes both opacity and fillColor matches none of these cases and is
      // refused.
      if (changed.empty()) {
        sources.push_back({Source::still, i});
      } else if (changed == std::set<std::string>{"opacity"}) {
        sources.push_back({Source::sublayerOpacity, i});
      } else if (changed == std::set<std::string>{"fillColor"} && onlyFilled(sub)) {
        sources.push_back({Source::sublayerFill, i});
      } else {
        return false;
      }
    }
  }
  return true;
}

void TurningComposition::Making::placeChain() {
  made.changes_ = quartz::layerChangeCount();
  made.size_ = size;
  made.scale_ = scale;
  width = static_cast<int>(std::ceil(size.width * scale));
  height = static_cast<int>(std::ceil(size.height * scale));
  // Flips y while scaling: at scale 2 and height 100, the point (10, 30) lands on pixel (20, 140).
  AffineTransform outer{scale, 0, 0, -scale, 0, size.height * scale};
  for (const Step& step : chain) {
    // The layer's own placement comes first, then its superlayers', so toPixels[i] belongs to
    // chain[i] and the last entry to the turning layers' parent.
    outer = placement(*step.layer, step.layer->transform()).then(outer);
    toPixels.push_back(outer);
  }
  last = chain.size() - 1;
  now = quartz::currentMediaTime();
}

}  // namespace vessora::appkit
