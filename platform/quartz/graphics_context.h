#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/quartz/color.h"
#include "platform/quartz/path.h"

namespace vessora::quartz {

class Image;

enum class CompositingOperation { sourceOver, sourceAtop, copy };

struct Shadow {
  Size offset;
  double blurRadius = 0;
  Color color = Color::black().withAlpha(1.0 / 3.0);
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// One recorded drawing call, with the state that was current for it.
struct DrawOperation {
  enum class Kind { fill, stroke, image };
  Kind kind = Kind::fill;
  // fill and stroke: the path in the context's base coordinates.
  Path path;
  FillRule fillRule = FillRule::nonZero;
  Color color;
  double lineWidth = 1;
  // image: drawn into `rect` (user coordinates) under `transform`.
  std::shared_ptr<const Image> image;
  Rect rect;
  AffineTransform transform;
  double alpha = 1;
  CompositingOperation compositing = CompositingOperation::sourceOver;
  std::optional<Shadow> shadow;
};

// A drawing destination that records what is drawn instead of rasterising:
// views draw into one, tests inspect the operations, and the renderer plays
// them back. Path building works on `path()`; filling or stroking consumes it.
class GraphicsContext {
 public:
  explicit GraphicsContext(Size size) : size_(size) {}

  Size size() const { return size_; }
  const std::vector<DrawOperation>& operations() const { return operations_; }

  void saveGState() { saved_.push_back(state_); }
  void restoreGState();

  AffineTransform ctm() const { return state_.ctm; }
  void concatCTM(const AffineTransform& t) { state_.ctm = t.then(state_.ctm); }
  void translate(double dx, double dy) { concatCTM(AffineTransform::translation(dx, dy)); }
  void rotate(double radians) { concatCTM(AffineTransform::rotation(radians)); }
  void scale(double sx, double sy) { concatCTM(AffineTransform::scale(sx, sy)); }

  void setFillColor(Color c) { state_.fillColor = c; }
  void setStrokeColor(Color c) { state_.strokeColor = c; }
  void setLineWidth(double w) { state_.lineWidth = w; }
  void setAlpha(double a) { state_.alpha = a; }
  CompositingOperation compositingOperation() const { return state_.compositing; }
  void setCompositingOperation(CompositingOperation op) { state_.compositing = op; }
  void setShadow(std::optional<Shadow> shadow) { state_.shadow = shadow; }

  Path& path() { return path_; }
  void beginPath() { path_ = {}; }
  void fillPath(FillRule rule = FillRule::nonZero);
  void strokePath();

  void fill(const Path& path, FillRule rule = FillRule::nonZero);
  void stroke(const Path& path);
  void fillRect(Rect r);
  void fillEllipse(Rect r);
  // Draws `image` scaled into `rect` at `fraction` opacity with the current
  // compositing operation.
  void drawImage(std::shared_ptr<const Image> image, Rect rect, double fraction = 1);

 private:
  struct State {
    AffineTransform ctm;
    Color fillColor = Color::black();
    Color strokeColor = Color::black();
    double lineWidth = 1;
    double alpha = 1;
    CompositingOperation compositing = CompositingOperation::sourceOver;
    std::optional<Shadow> shadow;
  };
  DrawOperation record(DrawOperation::Kind kind) const;

  Size size_;
  State state_;
  std::vector<State> saved_;
  Path path_;
  std::vector<DrawOperation> operations_;
};

}  // namespace vessora::quartz
