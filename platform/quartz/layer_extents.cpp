#include "platform/quartz/layer_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/quartz/layer.h"
#include "platform/quartz/render_paths.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {

// Where the layers `picked` chooses under `model` (whose presentation is
// `shown`) put ink, on the device, the superlayer's space being the
// current one. `growth` is how far the shadows of the superlayers reach
// from their bodies: what moves in a body moves its shadow too.
DeviceBox LayerRenderer::pickedExtent(const Layer& model, const Layer& shown, const std::function<bool(const Layer&)>& picked,
                       int growth) {
  if (shown.isHidden() || shown.opacity() <= 0 || holdsStill(&model)) return DeviceBox::none();
  const bool maskPicked = model.mask() && shown.mask() && picksAny(*model.mask(), picked);
  if (picked(model) || maskPicked) return layerExtent(shown).grownBy(growth);
  cairo_save(cr_);
  enterLayerSpace(shown);
  if (hasShadow(shown)) growth += shadowReach(shown);
  DeviceBox box = DeviceBox::none();
  const auto& models = model.sublayers();
  const auto& copies = shown.sublayers();
  for (std::size_t i = 0; i < std::min(models.size(), copies.size()); ++i) {
    box = box.united(pickedExtent(*models[i], *copies[i], picked, growth));
  }
  cairo_restore(cr_);
  return box;
}

// How far outside an area the layers must be drawn for the shadows inside
// it to come out as they do in a whole picture: a shadow is made of the
// ink around it, and a shadow in a shadowed body of the ink around that.
int LayerRenderer::shadowMargin(const Layer& layer, const Layer* model) {
  if (layer.isHidden() || layer.opacity() <= 0) return 0;
  const bool still = holdsStill(model);
  const std::array<double, 6> place = currentPlace();
  if (still) {
    const auto& kept = still_->entries[model].margin;
    if (kept && kept->first == place) return kept->second;
  }
  cairo_save(cr_);
  enterLayerSpace(layer);
  int deepest = layer.mask() ? shadowMargin(*layer.mask(), maskOf(model)) : 0;
  const auto& subs = layer.sublayers();
  for (std::size_t i = 0; i < subs.size(); ++i) deepest = std::max(deepest, shadowMargin(*subs[i], modelSublayer(model, i)));
  const int own = hasShadow(layer) ? shadowReach(layer) : 0;
  cairo_restore(cr_);
  if (still) still_->entries[model].margin = {place, own + deepest};
  return own + deepest;
}

// The device box of a rectangle of the current user space.
DeviceBox LayerRenderer::deviceBoxOf(const Rect& r) const {
  DeviceBox box = DeviceBox::none();
  for (const Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                             Point{r.maxX(), r.maxY()}}) {
    double x = corner.x, y = corner.y;
    cairo_user_to_device(cr_, &x, &y);
    box = box.united(DeviceBox::around(x, y));
  }
  return box;
}

// Where the layer's own content, sublayers and border can put ink, on
// the device, the layer's space being the current one. Text counts by its
// glyphs' ink, which may reach past the layer's bounds unless it masks.
DeviceBox LayerRenderer::bodyExtent(const Layer& layer, const Layer* model) {
  const DeviceBox box = ownExtent(layer);
  const Rect b = layer.bounds();
  DeviceBox subs = DeviceBox::none();
  const auto& sublayers = layer.sublayers();
  for (std::size_t i = 0; i < sublayers.size(); ++i) {
    subs = subs.united(layerExtent(*sublayers[i], modelSublayer(model, i)));
  }
  if (layer.masksToBounds()) return box.united(subs).intersected(deviceBoxOf(b));
  return box.united(subs);
}

// Where the layer's own content and border can put ink.
DeviceBox LayerRenderer::ownExtent(const Layer& layer) {
  DeviceBox box = DeviceBox::none();
  const Rect b = layer.bounds();
  if (layer.backgroundColor() || (layer.borderWidth() > 0 && layer.borderColor())) box = deviceBoxOf(b);
  if (auto image = layer.contents()) {
    const Rect shown = contentsRect(layer, *image);
    box = box.united(layer.masksToBounds() ? deviceBoxOf(shown).intersected(deviceBoxOf(b)) : deviceBoxOf(shown));
  }
  if (auto shape = dynamic_cast<const ShapeLayer*>(&layer)) box = box.united(shapeExtent(*shape));
  if (auto text = dynamic_cast<const TextLayer*>(&layer); text && !text->string().empty() && text->foregroundColor()) {
    box = box.united(textExtent(*text));
  }
  return box;
}

// The same for a layer in the current (its superlayer's) space, with its
// shadow. A drawing asks it of a layer more than once (for what it picks,
// for the groups around it, for leaving it out), each time from the same
// place: the answers are kept for the drawing.
DeviceBox LayerRenderer::layerExtent(const Layer& layer, const Layer* model) {
  if (layer.isHidden() || layer.opacity() <= 0) return DeviceBox::none();
  const std::array<double, 6> place = currentPlace();
  // What holds still is kept from frame to frame under its model layer;
  // the rest only for this drawing.
  const bool still = holdsStill(model);
  if (still) {
    const auto& kept = still_->entries[model].extent;
    if (kept && kept->first == place) return kept->second;
  } else if (auto it = extents_.find(&layer); it != extents_.end() && it->second.first == place) {
    return it->second.second;
  }
  cairo_save(cr_);
  enterLayerSpace(layer);
  DeviceBox box = bodyExtent(layer, model);
  if (hasShadow(layer) && !box.isEmpty()) box = box.united(box.grownBy(shadowReach(layer)));
  cairo_restore(cr_);
  if (still) {
    still_->entries[model].extent = {place, box};
  } else {
    extents_[&layer] = {place, box};
  }
  return box;
}

DeviceBox LayerRenderer::shapeExtent(const ShapeLayer& shape) {
  if (shape.path().isEmpty()) return DeviceBox::none();
  DeviceBox box = DeviceBox::none();
  if (shape.fillColor()) box = pathExtent(shape, 0);
  if (shape.strokeColor() && shape.lineWidth() > 0) box = box.united(pathExtent(shape, shape.lineWidth()));
  return box;
}

// Where filling (`lineWidth` 0) or stroking the shape's path puts ink,
// measured on the device: the box of its flattened points there, grown by
// the farthest the pen reaches from them. Cairo's box of a path is found
// in the layer's space, and turned onto the device it is the larger box
// around a turned box, which for a turning arc is nearly the whole disc.
DeviceBox LayerRenderer::pathExtent(const ShapeLayer& shape, double lineWidth) {
  const FlatPath* cached = flatPaths().find(shape.path());
  const FlatPath& flat = cached ? *cached : flatPaths().insert(shape.path(), flatten(shape.path()));
  if (flat.points.empty()) return DeviceBox::none();
  // Half the pen's width times the farthest a cap or join reaches: a
  // square cap's corner half its diagonal, a miter up to cairo's limit.
  double reach = shape.lineCap() == LineCap::square ? std::sqrt(2.0) : 1.0;
  if (shape.lineJoin() == LineJoin::miter) reach = std::max(reach, flat.sharpestMiter);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
  for (const Point& p : flat.points) {
    const double x = m.xx * p.x + m.xy * p.y + m.x0, y = m.yx * p.x + m.yy * p.y + m.y0;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // The pen at its widest on the device: the transform's largest stretch.
  const double squares = m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy;
  const double determinant = m.xx * m.yy - m.xy * m.yx;
  const double stretch = std::sqrt((squares + std::sqrt(std::max(0.0, squares * squares - 4 * determinant * determinant))) / 2);
  const double grow = lineWidth / 2 * stretch * reach;
  return DeviceBox::around(x0 - grow, y0 - grow).united(DeviceBox::around(x1 + grow, y1 + grow));
}

// How far, in device pixels, a layer's shadow can fall from its ink: the
// farthest shifted copy and the pixels its filtering touches.
int LayerRenderer::shadowReach(const Layer& layer) const {
  const double radius = std::max(0.0, layer.shadowRadius());
  const Size offset = layer.shadowOffset();
  double reach = 0;
  for (double dx : {offset.width - radius / 2, offset.width + radius / 2}) {
    for (double dy : {offset.height - radius / 2, offset.height + radius / 2}) {
      double x = dx, y = dy;
      cairo_user_to_device_distance(cr_, &x, &y);
      reach = std::max({reach, std::fabs(x), std::fabs(y)});
    }
  }
  return static_cast<int>(std::ceil(reach)) + 3;
}

}  // namespace vessora::quartz
