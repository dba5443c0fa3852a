#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/view.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/path.h"
#include "platform/quartz/shape_layer.h"

namespace vessora {

class Configuration;

// A circle with a tick inside, stroked as one shape, that can be revealed
// from its start to its end. Flipped, so the tick's proportions read as
// drawn: y grows downwards.
class CheckmarkView : public appkit::View, public quartz::AnimationDelegate {
 public:
  explicit CheckmarkView(std::shared_ptr<const Configuration> configuration);

  // The shape for a view of that size; the tick scales with the width only.
  static quartz::Path checkmarkPath(appkit::Size size);

  // Zero reveals at once and calls `completion` before returning; otherwise
  // `completion` runs when the reveal stops, finished or not.
  void animateCheckmark(double duration, std::function<void()> completion = {});

  const std::shared_ptr<quartz::ShapeLayer>& checkmarkLayer() const { return checkmarkLayer_; }

  bool isFlipped() const override { return true; }
  void layout() override;
  void animationDidStop(const std::shared_ptr<const quartz::Animation>& animation, bool finished) override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<quartz::ShapeLayer> checkmarkLayer_ = quartz::ShapeLayer::make();
  std::shared_ptr<const Configuration> configuration_;
  std::function<void()> animationCompletion_;
};

}  // namespace vessora
