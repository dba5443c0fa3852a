#include "platform/appkit/turning_composition.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "platform/appkit/window.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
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

// Where the layers that move are: the one parent of all of them, and for
// each its index there, in order. False when anything moves that is not a
// layer turning with nothing moving under it, or the turning layers have
// more than one parent.
bool findTurning(const std::shared_ptr<Layer>& layer, std::shared_ptr<Layer>& parent, std::vector<std::size_t>& at) {
  if (layer->isHidden()) return true;
  if (layer->mask() && anyRuns(*layer->mask())) return false;
  const auto& subs = layer->sublayers();
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Layer& sub = *subs[i];
    if (sub.isHidden()) continue;
    if (sub.hasRunningAnimations()) {
      const auto running = sub.runningAnimations();
      if (!std::all_of(running.begin(), running.end(), [](const auto& a) { return isTurn(*a); })) return false;
      if (sub.mask() && anyRuns(*sub.mask())) return false;
      if (std::any_of(sub.sublayers().begin(), sub.sublayers().end(), [](const auto& s) { return anyRuns(*s); })) {
        return false;
      }
      if (parent && parent != layer) return false;
      parent = layer;
      at.push_back(i);
      continue;
    }
    if (!findTurning(subs[i], parent, at)) return false;
  }
  return !layer->hasRunningAnimations();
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

// Draws a presentation copy of the window's tree after `edit` changed it.
Result<quartz::Bitmap> drawEdited(const Layer& root, quartz::Size size, double scale,
                                  const std::function<void(const std::vector<Step>&)>& edit,
                                  const std::vector<Step>& chain) {
  std::shared_ptr<Layer> copy = root.presentationLayer();
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  edit(follow(copy, chain));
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
  if (root->hasRunningAnimations() || !findTurning(root, parent, at) || !parent) return std::nullopt;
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
      }, chain);
      if (!body) return std::nullopt;
      for (int y = made.area.y; y < made.area.y + made.area.height; ++y) {
        for (int x = made.area.x; x < made.area.x + made.area.width; ++x) {
          const bool swept = std::any_of(discs.begin(), discs.end(), [&](const Disc& d) { return d.contains(x + 0.5, y + 0.5); });
          const std::uint32_t pixel = body->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                   static_cast<std::size_t>(x)];
          if (swept && (pixel >> 24) != 0xff) return std::nullopt;
        }
      }
    }
  }

  auto below = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const auto& subs = copy[i].layer->sublayers();
      const std::size_t from = i == last ? at.front() : copy[i].next + 1;
      for (std::size_t j = from; j < subs.size(); ++j) subs[j]->setHidden(true);
    }
  }, chain);
  auto above = drawEdited(*root, size, scale, [&](const std::vector<Step>& copy) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
      clearOwn(*copy[i].layer);
      const auto& subs = copy[i].layer->sublayers();
      const std::size_t to = i == last ? at.back() + 1 : copy[i].next;
      for (std::size_t j = 0; j < std::min(to, subs.size()); ++j) subs[j]->setHidden(true);
    }
  }, chain);
  if (!below || !above) return std::nullopt;
  // An opaque window shows the black of its backing store where its layers
  // leave it clear.
  if (window.isOpaque()) {
    for (auto& pixel : below.value().pixels) pixel |= 0xff000000u;
  }
  made.below = crop(*below, made.area);
  made.above = crop(*above, made.area);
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
  if (apart) {
    layOver(made.below, made.above);
    made.above = {};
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

}  // namespace vessora::appkit
