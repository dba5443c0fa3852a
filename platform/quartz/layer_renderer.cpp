#include "platform/quartz/layer_renderer.h"

#include <algorithm>

#include "platform/quartz/layer.h"
#include "platform/quartz/render_paths.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {

// `model` is the model layer `layer` presents, when the drawing knows
// it: a subtree that holds still is then measured once for all frames.
void LayerRenderer::drawLayer(const Layer& layer, const Layer* model) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  // A subtree that holds still, or a leaf, that puts no ink in the box is
  // left out whole.
  if (!only_.isAll() && ((layer.sublayers().empty() && !layer.mask()) || holdsStill(model)) &&
      layerExtent(layer, model).intersected(only_).isEmpty()) {
    return;
  }
  cairo_save(cr_);
  enterLayerSpace(layer);

  const bool grouped = layer.opacity() < 1 || layer.mask();
  const bool shadowed = hasShadow(layer);
  // A group is an offscreen picture as large as the clip: narrowed to
  // where the layer's subtree can draw, it costs its ink instead of the
  // window.
  DeviceBox body;
  if (grouped || shadowed) {
    body = bodyExtent(layer, model);
    if (body.isEmpty()) {
      cairo_restore(cr_);
      return;
    }
    clipToDeviceBox(shadowed ? body.grownBy(shadowReach(layer)) : body);
  }
  if (grouped) cairo_push_group(cr_);
  if (shadowed) {
    cairo_save(cr_);
    clipToDeviceBox(body);
    cairo_push_group(cr_);
    drawBody(layer, model);
    cairo_pattern_t* ink = cairo_pop_group(cr_);
    cairo_restore(cr_);
    drawShadow(layer, ink);
    cairo_set_source(cr_, ink);
    cairo_paint(cr_);
    cairo_pattern_destroy(ink);
  } else {
    drawBody(layer, model);
  }
  if (grouped) {
    cairo_pattern_t* content = cairo_pop_group(cr_);
    if (auto mask = layer.mask()) {
      cairo_push_group(cr_);
      drawLayer(*mask, maskOf(model));
      cairo_pattern_t* alpha = cairo_pop_group(cr_);
      cairo_push_group(cr_);
      cairo_set_source(cr_, content);
      cairo_mask(cr_, alpha);
      cairo_pattern_destroy(alpha);
      cairo_pattern_destroy(content);
      content = cairo_pop_group(cr_);
    }
    cairo_set_source(cr_, content);
    cairo_paint_with_alpha(cr_, layer.opacity());
    cairo_pattern_destroy(content);
  }
  cairo_restore(cr_);
}

// From the superlayer's space into the layer's own: placed by position,
// anchor point and transform, y flipped when its geometry is.
void LayerRenderer::enterLayerSpace(const Layer& layer) {
  const Rect b = layer.bounds();
  const Point position = layer.position(), anchor = layer.anchorPoint();
  cairo_translate(cr_, position.x, position.y);
  const AffineTransform t = layer.transform().affine();
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  cairo_transform(cr_, &m);
  cairo_translate(cr_, -b.size.width * anchor.x, -b.size.height * anchor.y);
  if (layer.isGeometryFlipped()) {
    cairo_translate(cr_, 0, b.size.height);
    cairo_scale(cr_, 1, -1);
  }
  cairo_translate(cr_, -b.origin.x, -b.origin.y);
}

bool LayerRenderer::picksAny(const Layer& layer, const std::function<bool(const Layer&)>& picked) {
  if (picked(layer)) return true;
  if (layer.mask() && picksAny(*layer.mask(), picked)) return true;
  return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                     [&](const auto& sub) { return picksAny(*sub, picked); });
}

bool LayerRenderer::hasShadow(const Layer& layer) { return layer.shadowOpacity() > 0 && layer.shadowColor().has_value(); }

std::array<double, 6> LayerRenderer::currentPlace() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// The model layers below `model`'s. Below a layer that moves by itself
// none is known: its animations may reach its sublayers through key paths,
// so all of them are measured afresh on every frame.
const Layer* LayerRenderer::modelSublayer(const Layer* model, std::size_t index) const {
  if (!model || !picked_ || (*picked_)(*model)) return nullptr;
  return index < model->sublayers().size() ? model->sublayers()[index].get() : nullptr;
}

const Layer* LayerRenderer::maskOf(const Layer* model) const {
  if (!model || !picked_ || (*picked_)(*model)) return nullptr;
  return model->mask().get();
}

// Whether nothing in the subtree of the model layer `model` moves by
// itself: only then does its presentation stay as it was from one frame
// to the next.
bool LayerRenderer::holdsStill(const Layer* model) { return model && still_ && picked_ && !moves(*model); }

bool LayerRenderer::moves(const Layer& model) {
  if (auto it = still_->entries.find(&model); it != still_->entries.end() && it->second.moves) return *it->second.moves;
  bool any = (*picked_)(model);
  if (model.mask()) any = moves(*model.mask()) || any;
  for (const auto& sub : model.sublayers()) any = moves(*sub) || any;
  still_->entries[&model].moves = any;
  return any;
}

// What a layer shows of itself: its own content and its sublayers (both
// clipped when it masks to its bounds) and its border.
void LayerRenderer::drawBody(const Layer& layer, const Layer* model) {
  cairo_save(cr_);
  if (layer.masksToBounds()) {
    roundedRect(cr_, layer.bounds(), layer.cornerRadius());
    cairo_clip(cr_);
  }
  drawOwnContent(layer, model);
  const auto& subs = layer.sublayers();
  for (std::size_t i = 0; i < subs.size(); ++i) drawLayer(*subs[i], modelSublayer(model, i));
  cairo_restore(cr_);
  drawBorder(layer);
}

// Own content that holds still is drawn once into a picture of its own
// and laid over again in later frames: filling a shape or shaping a text
// costs more than laying its pixels over, which gives the same pixels.
// Not for a layer that clips its own content, which would be clipped twice.
void LayerRenderer::drawOwnContent(const Layer& layer, const Layer* model) {
  const bool dear = dynamic_cast<const ShapeLayer*>(&layer) || dynamic_cast<const TextLayer*>(&layer) ||
                    layer.contents() || (layer.backgroundColor() && layer.cornerRadius() > 0);
  if (!dear || !model || !still_ || !picked_ || (*picked_)(*model) || layer.masksToBounds()) {
    return drawOwnContent(layer);
  }
  const std::array<double, 6> place = currentPlace();
  auto& kept = still_->entries[model].content;
  if (!kept || kept->place != place) {
    kept.reset();
    const DeviceBox box = ownExtent(layer);
    if (box.isEmpty()) return;
    const int x0 = static_cast<int>(std::floor(box.x0)), y0 = static_cast<int>(std::floor(box.y0));
    const int width = static_cast<int>(std::ceil(box.x1)) - x0, height = static_cast<int>(std::ceil(box.y1)) - y0;
    // A large picture would cost more memory than its drawing saves.
    constexpr int kLargest = 512 * 512;
    if (box.isAll() || width * height > kLargest) return drawOwnContent(layer);
    Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_surface_set_device_offset(picture.get(), -x0, -y0);
    cairo_t* cr = cairo_create(picture.get());
    const cairo_matrix_t m{place[0], place[1], place[2], place[3], place[4], place[5]};
    cairo_set_matrix(cr, &m);
    LayerRenderer(cr).drawOwnContent(layer);
    cairo_destroy(cr);
    cairo_surface_flush(picture.get());
    kept = StillLayers::Memory::Content{place, std::move(picture)};
  }
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, kept->picture.get(), 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void LayerRenderer::drawOwnContent(const Layer& layer) {
  const Rect b = layer.bounds();
  if (auto bg = layer.backgroundColor()) {
    roundedRect(cr_, b, layer.cornerRadius());
    setColor(cr_, *bg);
    cairo_fill(cr_);
  }
  if (auto image = layer.contents()) {
    cairo_save(cr_);
    if (layer.masksToBounds()) {
      roundedRect(cr_, b, layer.cornerRadius());
      cairo_clip(cr_);
    }
    drawImage(*image, contentsRect(layer, *image), 1, CAIRO_OPERATOR_OVER);
    cairo_restore(cr_);
  }
  if (auto shape = dynamic_cast<const ShapeLayer*>(&layer)) drawShape(*shape);
  if (auto text = dynamic_cast<const TextLayer*>(&layer)) drawText(*text);
}

}  // namespace vessora::quartz
