#include "platform/appkit/turning_layers.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora::appkit::turning {
namespace {

// Runs whose phases differ by less turn as one: layers given their turns
// one after another in the same moment start microseconds apart.
constexpr double kSamePhaseSeconds = 1e-3;
constexpr std::string_view kSublayers = "sublayers.";

bool isTurn(const quartz::Animation& animation) {
  const auto* property = dynamic_cast<const quartz::PropertyAnimation*>(&animation);
  if (!property) return false;
  const std::string_view path = property->keyPath;
  return path == "transform.rotation.z" || path == "transform.rotation";
}

bool anyRuns(const Layer& layer) {
  if (layer.hasRunningAnimations()) return true;
  if (layer.mask() && anyRuns(*layer.mask())) return true;
  return std::any_of(layer.sublayers().begin(), layer.sublayers().end(), [](const auto& s) { return anyRuns(*s); });
}

// A change of colour or opacity alone (of the layer or, by name, of one of
// its sublayers), as a fading hint makes: what it changes can be laid with
// its colour or opacity of the moment.
bool isTint(const quartz::Animation& animation) {
  if (const auto* group = dynamic_cast<const quartz::AnimationGroup*>(&animation)) {
    return !group->animations.empty() &&
           std::all_of(group->animations.begin(), group->animations.end(), [](const auto& a) { return isTint(*a); });
  }
  const auto* property = dynamic_cast<const quartz::PropertyAnimation*>(&animation);
  if (!property || property->valueFunction != quartz::ValueFunction::none) return false;
  std::string_view path = property->keyPath;
  if (path.starts_with(kSublayers)) {
    path.remove_prefix(kSublayers.size());
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) return false;
    path.remove_prefix(dot + 1);
  }
  return path == "fillColor" || path == "strokeColor" || path == "opacity";
}

}  // namespace

AffineTransform inverted(const AffineTransform& m) {
  const double det = m.a * m.d - m.b * m.c;
  return {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
          (m.b * m.tx - m.a * m.ty) / det};
}

// From a layer's own space to its superlayer's, as the renderer places it.
AffineTransform placement(const Layer& layer, const quartz::Transform3D& transform) {
  const quartz::Rect b = layer.bounds();
  AffineTransform m = AffineTransform::translation(-b.origin.x, -b.origin.y);
  if (layer.isGeometryFlipped()) m = m.then({1, 0, 0, -1, 0, b.size.height});
  return m.then(AffineTransform::translation(-b.size.width * layer.anchorPoint().x, -b.size.height * layer.anchorPoint().y))
      .then(transform.affine())
      .then(AffineTransform::translation(layer.position().x, layer.position().y));
}

// Where the layers that move are: the one parent of all of them, and for
// each its index there, in order; and the layers whose animations only
// change colours or opacity (`tinted`). False when anything else moves,
// something moves under a turning layer, or the turning layers have more
// than one parent.
bool findTurning(const std::shared_ptr<Layer>& layer, std::shared_ptr<Layer>& parent, std::vector<std::size_t>& at,
                 std::vector<std::shared_ptr<Layer>>& tinted) {
  if (layer->isHidden()) return true;
  if (layer->mask() && anyRuns(*layer->mask())) return false;
  if (layer->hasRunningAnimations()) {
    const auto running = layer->runningAnimations();
    if (!std::all_of(running.begin(), running.end(), [](const auto& a) { return isTint(*a); })) return false;
    tinted.push_back(layer);
  }
  const auto& subs = layer->sublayers();
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Layer& sub = *subs[i];
    if (sub.isHidden()) continue;
    if (sub.hasRunningAnimations()) {
      const auto running = sub.runningAnimations();
      if (std::all_of(running.begin(), running.end(), [](const auto& a) { return isTurn(*a); })) {
        if (sub.mask() && anyRuns(*sub.mask())) return false;
        if (std::any_of(sub.sublayers().begin(), sub.sublayers().end(), [](const auto& s) { return anyRuns(*s); })) {
          return false;
        }
        if (parent && parent != layer) return false;
        parent = layer;
        at.push_back(i);
        continue;
      }
    }
    if (!findTurning(subs[i], parent, at, tinted)) return false;
  }
  return true;
}

// The layers and properties a tinting animation on `on` changes, by name:
// none for a sublayer it cannot find.
void tintTargets(const quartz::Animation& animation, const Layer& on,
                 std::vector<std::pair<const Layer*, std::string>>& out) {
  if (const auto* group = dynamic_cast<const quartz::AnimationGroup*>(&animation)) {
    for (const auto& a : group->animations) tintTargets(*a, on, out);
    return;
  }
  std::string_view path = static_cast<const quartz::PropertyAnimation&>(animation).keyPath;
  const Layer* target = &on;
  if (path.starts_with(kSublayers)) {
    path.remove_prefix(kSublayers.size());
    const std::size_t dot = path.find('.');
    target = on.sublayerNamed(path.substr(0, dot)).get();
    path.remove_prefix(dot + 1);
  }
  out.emplace_back(target, std::string(path));
}

// The colours an animation gives `property` of the layer it runs on,
// those of its groups included.
void coloursOf(const quartz::Animation& animation, std::string_view property, std::vector<quartz::Value>& out) {
  if (const auto* group = dynamic_cast<const quartz::AnimationGroup*>(&animation)) {
    for (const auto& a : group->animations) coloursOf(*a, property, out);
    return;
  }
  if (const auto* basic = dynamic_cast<const quartz::BasicAnimation*>(&animation)) {
    if (basic->keyPath != property) return;
    if (basic->fromValue) out.push_back(*basic->fromValue);
    if (basic->toValue) out.push_back(*basic->toValue);
  } else if (const auto* frames = dynamic_cast<const quartz::KeyframeAnimation*>(&animation)) {
    if (frames->keyPath == property) out.insert(out.end(), frames->values.begin(), frames->values.end());
  }
}

// Whether two layers turn as one: the same place and turns, in the same phase.
bool turnAlike(const Layer& a, const Layer& b, double now) {
  if (a.bounds() != b.bounds() || a.position() != b.position() || a.anchorPoint() != b.anchorPoint() ||
      a.transform() != b.transform() || a.isGeometryFlipped() != b.isGeometryFlipped() || a.speed() != b.speed()) {
    return false;
  }
  const auto x = a.runningAnimations(), y = b.runningAnimations();
  if (x.size() != 1 || y.size() != 1) return false;
  const auto* p = dynamic_cast<const quartz::BasicAnimation*>(x.front().get());
  const auto* q = dynamic_cast<const quartz::BasicAnimation*>(y.front().get());
  if (!p || !q) return false;
  const bool same = p->keyPath == q->keyPath && p->valueFunction == q->valueFunction && p->fromValue == q->fromValue &&
                    p->toValue == q->toValue && p->duration == q->duration && p->speed == q->speed &&
                    p->timeOffset == q->timeOffset && p->repeatCount == q->repeatCount &&
                    p->repeatDuration == q->repeatDuration && p->autoreverses == q->autoreverses &&
                    p->fillMode == q->fillMode && p->timingFunction == q->timingFunction;
  if (!same) return false;
  const double phaseA = a.convertTime(now) - p->beginTime, phaseB = b.convertTime(now) - q->beginTime;
  return std::abs(phaseA - phaseB) < kSamePhaseSeconds;
}

// Takes a layer's own ink away and leaves its sublayers.
void clearOwn(Layer& layer) {
  layer.setBackgroundColor(std::nullopt);
  layer.setBorderWidth(0);
  layer.setContents(nullptr);
  layer.setShadowOpacity(0);
  if (auto* shape = dynamic_cast<quartz::ShapeLayer*>(&layer)) {
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(std::nullopt);
  }
  if (auto* text = dynamic_cast<quartz::TextLayer*>(&layer)) text->setString("");
}

std::vector<Step> chainTo(const std::shared_ptr<Layer>& root, const Layer& parent) {
  std::vector<Step> chain;
  for (auto l = parent.shared_from_this(); l; l = l->superlayer()) {
    chain.insert(chain.begin(), Step{std::const_pointer_cast<Layer>(l), 0});
    if (l.get() == root.get()) break;
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const auto& subs = chain[i].layer->sublayers();
    chain[i].next = static_cast<std::size_t>(
        std::find(subs.begin(), subs.end(), chain[i + 1].layer) - subs.begin());
  }
  return chain;
}

// The same way through a presentation copy of the tree.
std::vector<Step> follow(const std::shared_ptr<Layer>& copy, const std::vector<Step>& chain) {
  std::vector<Step> out;
  std::shared_ptr<Layer> l = copy;
  for (const Step& step : chain) {
    out.push_back({l, step.next});
    if (&step != &chain.back()) l = l->sublayers()[step.next];
  }
  return out;
}

// A shape that shows nothing but its fill, the colour of which is then all
// that changes its pixels.
bool onlyFilled(const Layer& layer) {
  const auto* shape = dynamic_cast<const quartz::ShapeLayer*>(&layer);
  return shape && (!shape->strokeColor() || shape->lineWidth() <= 0) && layer.sublayers().empty() && !layer.mask() &&
         !layer.backgroundColor() && (layer.borderWidth() <= 0 || !layer.borderColor()) && !layer.contents() &&
         !(layer.shadowOpacity() > 0 && layer.shadowColor());
}

}  // namespace vessora::appkit::turning
