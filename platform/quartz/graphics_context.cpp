/*
 * Records drawing calls as a list of operations instead of painting them. Each call copies the
 * current state into a DrawOperation and appends it to operations_, so later state changes don't
 * alter what is already recorded.
 */
#include "platform/quartz/graphics_context.h"

namespace vessora::quartz {

void GraphicsContext::restoreGState() {
  // A restore without a matching save leaves the state as it is.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

DrawOperation GraphicsContext::record(DrawOperation::Kind kind) const {
  DrawOperation op;
  op.kind = kind;
  op.lineWidth = state_.lineWidth;
  op.alpha = state_.alpha;
  op.compositing = state_.compositing;
  op.shadow = state_.shadow;
  op.transform = state_.ctm;
  return op;
}

void GraphicsContext::fillPath(FillRule rule) {
  fill(path_, rule);
  beginPath();
}

void GraphicsContext::strokePath() {
  stroke(path_);
  beginPath();
}

void GraphicsContext::fill(const Path& path, FillRule rule) {
  DrawOperation op = record(DrawOperation::Kind::fill);
  // The points are stored already mapped through the current transform, although op.transform
  // holds it too.
  op.path = path.transformed(state_.ctm);
  op.fillRule = rule;
  op.color = state_.fillColor;
  operations_.push_back(std::move(op));
}

void GraphicsContext::stroke(const Path& path) {
  DrawOperation op = record(DrawOperation::Kind::stroke);
  op.path = path.transformed(state_.ctm);
  op.color = state_.strokeColor;
  operations_.push_back(std::move(op));
}

void GraphicsContext::fillRect(Rect r) {
  Path p;
  p.addRect(r);
  fill(p);
}

void GraphicsContext::fillEllipse(Rect r) {
  Path p;
  p.addEllipse(r);
  fill(p);
}

void GraphicsContext::drawImage(std::shared_ptr<const Image> image, Rect rect, double fraction) {
  if (!image) return;
  DrawOperation op = record(DrawOperation::Kind::image);
  op.image = std::move(image);
  // Unlike a path, the rect is stored unmapped, beside the transform in op.transform.
  op.rect = rect;
  // Multiplies the state's alpha: 0.5 drawn at fraction 0.5 records 0.25.
  op.alpha *= fraction;
  operations_.push_back(std::move(op));
}

}  // namespace vessora::quartz
