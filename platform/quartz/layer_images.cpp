#include "platform/quartz/layer_renderer.h"

#include <algorithm>

#include "platform/quartz/decoded_pngs.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/render_paths.h"

namespace vessora::quartz {

// Draws `image` scaled into `rect` of the current user space, upright
// whichever way y grows there.
void LayerRenderer::drawImage(const Image& image, const Rect& rect, double alpha, cairo_operator_t op) {
  const Size size = image.size();
  if (size.width <= 0 || size.height <= 0) return;
  cairo_save(cr_);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  const bool yUp = m.xx * m.yy - m.xy * m.yx < 0;
  // PNG rows run downwards, recorded drawings upwards like a layer.
  const bool flip = image.file().empty() ? !yUp : yUp;
  cairo_translate(cr_, rect.origin.x, rect.origin.y + (flip ? rect.size.height : 0));
  cairo_scale(cr_, rect.size.width / size.width, (flip ? -1 : 1) * rect.size.height / size.height);
  cairo_rectangle(cr_, 0, 0, size.width, size.height);
  cairo_clip(cr_);
  const auto& recorded = image.operations();
  if (image.file().empty() && recorded.size() == 1 && alpha >= 1 && op == CAIRO_OPERATOR_OVER &&
      recorded.front().compositing == CompositingOperation::sourceOver && !recorded.front().shadow) {
    // One operation laid over at full strength is the same pixels laid
    // straight on. Its group was a picture as large as the clip, a window's
    // for a picture of the backdrop, and a fault on each page of it on the
    // way to the window's first frame.
    replay(recorded.front());
    cairo_restore(cr_);
    return;
  }
  if (!image.file().empty()) {
    if (const Surface decoded = surfaceFor(image.file())) cairo_set_source_surface(cr_, decoded.get(), 0, 0);
  } else {
    cairo_push_group(cr_);
    for (const DrawOperation& operation : recorded) replay(operation);
    cairo_pop_group_to_source(cr_);
  }
  cairo_set_operator(cr_, op);
  cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
}

void LayerRenderer::replay(const DrawOperation& op) {
  cairo_save(cr_);
  if (op.kind == DrawOperation::Kind::image) {
    cairo_matrix_t m{op.transform.a, op.transform.b, op.transform.c, op.transform.d, op.transform.tx, op.transform.ty};
    cairo_transform(cr_, &m);
    drawImage(*op.image, op.rect, op.alpha, toCairo(op.compositing));
  } else {
    const bool fill = op.kind == DrawOperation::Kind::fill;
    if (op.shadow) {
      cairo_save(cr_);
      cairo_translate(cr_, op.shadow->offset.width, op.shadow->offset.height);
      appendPath(cr_, op.path);
      setColor(cr_, op.shadow->color, op.alpha);
      cairo_set_line_width(cr_, op.lineWidth);
      fill ? cairo_fill(cr_) : cairo_stroke(cr_);
      cairo_restore(cr_);
    }
    appendPath(cr_, op.path);
    setColor(cr_, op.color, op.alpha);
    cairo_set_operator(cr_, toCairo(op.compositing));
    cairo_set_line_width(cr_, op.lineWidth);
    cairo_set_fill_rule(cr_, op.fillRule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    fill ? cairo_fill(cr_) : cairo_stroke(cr_);
  }
  cairo_restore(cr_);
}

Rect LayerRenderer::contentsRect(const Layer& layer, const Image& image) {
  const Rect b = layer.bounds();
  const Size natural{image.size().width / layer.contentsScale(), image.size().height / layer.contentsScale()};
  const double fit = std::min(b.width() / natural.width, b.height() / natural.height);
  const double fill = std::max(b.width() / natural.width, b.height() / natural.height);
  auto centred = [&](double factor) {
    const Size s{natural.width * factor, natural.height * factor};
    return Rect{b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
  };
  switch (layer.contentsGravity()) {
    case ContentsGravity::resizeAspect: return centred(fit);
    case ContentsGravity::resizeAspectFill: return centred(fill);
    case ContentsGravity::center: return centred(1);
    case ContentsGravity::resize: break;
  }
  return b;
}

Surface LayerRenderer::surfaceFor(const std::filesystem::path& file) { return decodedPNGs().surfaceFor(file); }

}  // namespace vessora::quartz
