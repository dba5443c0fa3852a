#include "platform/appkit/turning_composition.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/appkit/window.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/pixel_box.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {

using quartz::AffineTransform;
using quartz::Layer;

// Runs whose phases differ by less turn as one: layers given their turns
// one after another in the same moment start microseconds apart.
constexpr double kSamePhaseSeconds = 1e-3;
constexpr std::string_view kSublayers = "sublayers.";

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

// The way from the root to the turning layers' parent: each layer and the
// index of the next one among its sublayers.
struct Step {
  std::shared_ptr<Layer> layer;
  std::size_t next = 0;
};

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

// Draws a presentation copy of the window's tree after `edit` changed it:
// the whole picture, or only the pixels of `frame` in it.
Result<quartz::Bitmap> drawEdited(const Layer& root, quartz::Size size, double scale,
                                  const std::function<void(const std::vector<Step>&)>& edit,
                                  const std::vector<Step>& chain, const quartz::PixelRect* frame = nullptr) {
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

// A shape that shows nothing but its fill, the colour of which is then all
// that changes its pixels.
bool onlyFilled(const Layer& layer) {
  const auto* shape = dynamic_cast<const quartz::ShapeLayer*>(&layer);
  return shape && (!shape->strokeColor() || shape->lineWidth() <= 0) && layer.sublayers().empty() && !layer.mask() &&
         !layer.backgroundColor() && (layer.borderWidth() <= 0 || !layer.borderColor()) && !layer.contents() &&
         !(layer.shadowOpacity() > 0 && layer.shadowColor());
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

struct Disc {
  quartz::Point centre;
  double radius = 0;
  bool contains(double x, double y) const { return std::hypot(x - centre.x, y - centre.y) <= radius; }
};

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

}  // namespace

std::optional<TurningComposition> TurningComposition::make(Window& window, double scale) {
  window.updateIfNeeded();
  quartz::UncountedChanges quiet;
  const std::shared_ptr<Layer> root = window.layer();
  const quartz::Size size = window.frame().size;
  if (size.width <= 0 || size.height <= 0 || scale <= 0 || root->isHidden()) return std::nullopt;
  std::shared_ptr<Layer> parent;
  std::vector<std::size_t> at;
  std::vector<std::shared_ptr<Layer>> tinted;
  if (root->hasRunningAnimations() || !findTurning(root, parent, at, tinted) || !parent) return std::nullopt;
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i] != at[i - 1] + 1) return std::nullopt;
  }
  const std::vector<Step> chain = chainTo(root, *parent);
  // A group draws its content apart and lays it down as one.
  for (const Step& step : chain) {
    if (step.layer->opacity() < 1 || step.layer->mask()) return std::nullopt;
  }
  for (const std::size_t i : at) {
    const Layer& turning = *parent->sublayers()[i];
    const bool shadowed = turning.shadowOpacity() > 0 && turning.shadowColor();
    if (shadowed && (turning.shadowOffset().width != 0 || turning.shadowOffset().height != 0)) return std::nullopt;
  }

  // What changes colour or opacity: the parent's fill and stroke, and each
  // of its other sublayers' fill (a shape that is only filled) or opacity.
  // Each of the parent's other sublayers is then a picture of its own.
  auto* parentShape = dynamic_cast<const quartz::ShapeLayer*>(parent.get());
  std::vector<TintSource> sources;
  bool litRim = false;
  // Whether the parent's fill is opaque whatever its colour of the moment.
  bool opaqueFill = false;
  if (!tinted.empty()) {
    std::vector<std::pair<const Layer*, std::string>> targets;
    for (const auto& layer : tinted) {
      for (const auto& animation : layer->runningAnimations()) tintTargets(*animation, *layer, targets);
    }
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
      if (found == subs.end()) return std::nullopt;
      const auto index = static_cast<std::size_t>(found - subs.begin());
      if (std::find(at.begin(), at.end(), index) != at.end()) return std::nullopt;
      bySublayer[index].insert(property);
    }
    if (own.contains("opacity") || (!own.empty() && !parentShape)) return std::nullopt;
    const bool shadowed = parent->shadowOpacity() > 0 && parent->shadowColor();
    if (parentShape && parentShape->fillColor()) {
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
      if (parentShape->fillColor() && !opaqueFill) return std::nullopt;
      litRim = own.contains("strokeColor") && parentShape->strokeColor() && parentShape->lineWidth() > 0;
    }
    if (parentShape && parentShape->fillColor()) sources.push_back({Source::fill, 0});
    if (parentShape && parentShape->strokeColor() && parentShape->lineWidth() > 0) {
      sources.push_back({Source::stroke, 0});
    }
    for (std::size_t i = 0; i < parent->sublayers().size(); ++i) {
      const Layer& sub = *parent->sublayers()[i];
      if (sub.isHidden() || std::find(at.begin(), at.end(), i) != at.end()) continue;
      const auto& changed = bySublayer[i];
      if (changed.empty()) {
        sources.push_back({Source::still, i});
      } else if (changed == std::set<std::string>{"opacity"}) {
        sources.push_back({Source::sublayerOpacity, i});
      } else if (changed == std::set<std::string>{"fillColor"} && onlyFilled(sub)) {
        sources.push_back({Source::sublayerFill, i});
      } else {
        return std::nullopt;
      }
    }
  }

  // Pixels of the window as drawn from its own corner, as renderWindow
  // draws it: y up in points, x right.
  const quartz::Point onScreen = root->position();
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  root->setPosition({0, 0});
  quartz::Transaction::commit();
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

  TurningComposition made;
  made.changes_ = quartz::layerChangeCount();
  made.size_ = size;
  made.scale_ = scale;
  const int width = static_cast<int>(std::ceil(size.width * scale));
  const int height = static_cast<int>(std::ceil(size.height * scale));
  // Each chain layer's own space into the picture's pixels, rows from the top.
  std::vector<AffineTransform> toPixels;
  AffineTransform outer{scale, 0, 0, -scale, 0, size.height * scale};
  for (const Step& step : chain) {
    outer = placement(*step.layer, step.layer->transform()).then(outer);
    toPixels.push_back(outer);
  }
  const std::size_t last = chain.size() - 1;
  const double now = quartz::currentMediaTime();

  // Runs of neighbours that turn as one are one picture.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (const std::size_t i : at) {
    if (!runs.empty() && turnAlike(*parent->sublayers()[runs.back().first], *parent->sublayers()[i], now)) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }

  // Runs that turn alike about one centre are one picture, the later laid
  // over the earlier, when what lies between them never reaches the
  // later's ink: the rings of a loader, each a run of its own.
  struct Drawn {
    Run run;
    std::shared_ptr<Layer> first;
    quartz::Bitmap picture;
    Disc disc;
    double inner = 0;
    bool apart(const Drawn& other) const {
      return disc.centre == other.disc.centre && (inner >= other.disc.radius || disc.radius <= other.inner);
    }
  };
  std::vector<Drawn> drawn;
  for (const auto& [first, end] : runs) {
    const std::shared_ptr<Layer> model = parent->sublayers()[first];
    auto picture = drawEdited(*root, size, scale, [&, first = first, end = end](const std::vector<Step>& copy) {
      for (std::size_t i = 0; i < copy.size(); ++i) {
        clearOwn(*copy[i].layer);
        const auto& subs = copy[i].layer->sublayers();
        for (std::size_t j = 0; j < subs.size(); ++j) {
          const bool kept = i == last ? j >= first && j <= end : j == copy[i].next;
          if (!kept) subs[j]->setHidden(true);
        }
      }
      // As it stands, unturned.
      for (std::size_t j = first; j <= end; ++j) {
        copy[last].layer->sublayers()[j]->setTransform(parent->sublayers()[j]->transform());
      }
    }, chain);
    if (!picture) return std::nullopt;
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
    d.inner = std::max(0.0, d.inner - 2);
    d.picture = std::move(picture).value();
    bool merged = false;
    for (std::size_t g = drawn.size(); g-- > 0 && !merged;) {
      if (d.disc.centre != drawn[g].disc.centre || !turnAlike(*drawn[g].first, *model, now)) continue;
      if (std::all_of(drawn.begin() + static_cast<std::ptrdiff_t>(g) + 1, drawn.end(),
                      [&](const Drawn& between) { return d.apart(between); })) {
        Drawn& into = drawn[g];
        layOver(into.picture, d.picture);
        into.disc.radius = std::max(into.disc.radius, d.disc.radius);
        into.inner = std::min(into.inner, d.inner);
        merged = true;
      }
      break;
    }
    if (!merged) drawn.push_back(std::move(d));
  }
  std::vector<Disc> discs;
  std::vector<quartz::PixelRect> boxes;
  for (const Drawn& d : drawn) {
    const Disc& disc = d.disc;
    const quartz::PixelRect box{static_cast<int>(std::floor(disc.centre.x - disc.radius)),
                                static_cast<int>(std::floor(disc.centre.y - disc.radius)), 0, 0};
    const int right = static_cast<int>(std::ceil(disc.centre.x + disc.radius));
    const int bottom = static_cast<int>(std::ceil(disc.centre.y + disc.radius));
    // Ink turned in from outside the window was never drawn.
    if (box.x < 0 || box.y < 0 || right > width || bottom > height) return std::nullopt;
    boxes.push_back({box.x, box.y, right - box.x, bottom - box.y});
    made.area = made.area.united(boxes.back());
    made.turning_.push_back(d.run);
    discs.push_back(disc);
  }
  if (made.area.isEmpty()) return std::nullopt;

  // Each tint alone over clear, as the window's picture has it: a coverage
  // in white, a sublayer as drawn fully opaque. The area takes in their ink.
  // With tints, what is drawn for the server is drawn only where the
  // parent's layers reach, their shadows and a rim that has yet to show
  // included: the window's whole picture costs a clear and a pass on each.
  const bool tints = !sources.empty();
  const quartz::PixelRect whole{0, 0, width, height};
  quartz::PixelRect frame = whole;
  if (tints) {
    const int rim = parentShape ? static_cast<int>(std::ceil(parentShape->lineWidth() * scale)) + 2 : 2;
    const quartz::PixelRect reach =
        quartz::inkRect(*root, size, scale, [&](const Layer& layer) { return &layer == parent.get(); });
    const int grow = rim + static_cast<int>(std::ceil(std::max(0.0, parent->shadowRadius()) * scale));
    frame = quartz::PixelRect{reach.x - grow, reach.y - grow, reach.width + 2 * grow, reach.height + 2 * grow}
                .united(made.area)
                .intersected(whole);
  }
  const auto framed = [&](int x, int y) {
    return static_cast<std::size_t>(y - frame.y) * static_cast<std::size_t>(frame.width) +
           static_cast<std::size_t>(x - frame.x);
  };
  std::vector<quartz::Bitmap> tintPictures;
  std::vector<bool> tintInk;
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
    if (!picture) return std::nullopt;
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
  auto ownInk = [&](std::size_t k) {
    for (std::size_t t = 0; t < sources.size(); ++t) {
      const bool own = sources[t].source == Source::fill || sources[t].source == Source::stroke;
      if (own && (tintPictures[t].pixels[k] >> 24)) return true;
    }
    return false;
  };

  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Layer& layer = *chain[i].layer;
    // A border is drawn over the sublayers.
    if (layer.borderWidth() > 0 && layer.borderColor()) return std::nullopt;
    if (layer.masksToBounds()) {
      // The sweep within the clip, clear of its rounded corners.
      const quartz::Rect b = layer.bounds();
      const double inset = layer.cornerRadius();
      const quartz::Point p = toPixels[i].apply({b.origin.x + inset, b.origin.y + inset});
      const quartz::Point q = toPixels[i].apply({b.maxX() - inset, b.maxY() - inset});
      if (made.area.x < std::min(p.x, q.x) || made.area.y < std::min(p.y, q.y) ||
          made.area.x + made.area.width > std::max(p.x, q.x) || made.area.y + made.area.height > std::max(p.y, q.y)) {
        return std::nullopt;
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
      if (!body) return std::nullopt;
      for (int y = made.area.y; y < made.area.y + made.area.height; ++y) {
        for (int x = made.area.x; x < made.area.x + made.area.width; ++x) {
          const bool swept = std::any_of(discs.begin(), discs.end(), [&](const Disc& d) { return d.contains(x + 0.5, y + 0.5); });
          const std::size_t k = framed(x, y);
          const std::uint32_t pixel = body->pixels[k];
          // The parent's own tints change its body: its shadow follows
          // them below.
          const bool tinted = tints && (tintInk[k] || (i < last && ownInk(k)));
          if ((swept || tinted) && (pixel >> 24) != 0xff) return std::nullopt;
        }
      }
    }
  }

  // With tints, the parent's own ink and all its other sublayers are
  // laid apart; where the parent casts a shadow, its ink is drawn in black
  // with the rim's alpha `rim` and taken away again, so the shadow is as
  // that ink casts it.
  const bool parentShadowed = parent->shadowOpacity() > 0 && parent->shadowColor();
  auto drawBelow = [&](double rim) {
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
  };
  // Half the rim's alpha leaves something of what lies under it everywhere.
  constexpr double kHalfRim = 0.5;
  auto below = drawBelow(0);
  Result<quartz::Bitmap> lit = quartz::Bitmap{};
  if (litRim) lit = drawBelow(kHalfRim);
  auto above = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
      clearOwn(*copy[i].layer);
      const auto& subs = copy[i].layer->sublayers();
      const std::size_t to = i == last ? (tints ? subs.size() : at.back() + 1) : copy[i].next;
      for (std::size_t j = 0; j < std::min(to, subs.size()); ++j) subs[j]->setHidden(true);
    }
  }, chain, &frame);
  if (!below || !above || !lit) return std::nullopt;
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
  return made;
}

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
    places.push_back(fromArea.then(inverted(nowToPixels)).then(run.drawnToPixels).then(toArea));
  }
  return places;
}

TurningComposition::TintsNow TurningComposition::tintsNow() const {
  TintsNow now;
  auto model = tinted_.lock();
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
