#pragma once

#include <memory>

#include "platform/appkit/view.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/color.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"

namespace vessora {

// Short rounded lines round the centre, drawn once into an image that a
// keyframe animation turns. Indeterminate, the lines fade round the circle;
// determinate, only as many show as the progress covers.
class ActivityIndicator : public appkit::View {
 public:
  explicit ActivityIndicator(appkit::Rect frame = {}) : appkit::View(frame) {}

  bool isIndeterminate() const { return isIndeterminate_; }
  // Shows at the next refresh.
  void setIndeterminate(bool indeterminate) { isIndeterminate_ = indeterminate; }
  double progress() const { return progress_; }
  // Only values in (0, 1] are taken; others leave the previous one.
  void setProgress(double progress);
  bool animates() const { return animates_; }
  void setAnimates(bool animates);
  bool hideWhenStopped() const { return hideWhenStopped_; }
  void setHideWhenStopped(bool hide);
  double lengthOfLine() const { return lengthOfLine_; }
  void setLengthOfLine(double length);
  double widthOfLine() const { return widthOfLine_; }
  void setWidthOfLine(double width);
  int numberOfLines() const { return numberOfLines_; }
  // At least one: the lines divide the circle.
  void setNumberOfLines(int lines);
  double innerMargin() const { return innerMargin_; }
  void setInnerMargin(double margin);
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds);
  bool steppedAnimation() const { return steppedAnimation_; }
  void setSteppedAnimation(bool stepped);
  quartz::Color color() const { return color_; }
  void setColor(quartz::Color color);

  const std::shared_ptr<quartz::Layer>& rootLayer() const { return rootLayer_; }
  const std::shared_ptr<quartz::Layer>& progressIndicatorLayer() const { return progressIndicatorLayer_; }

  virtual std::shared_ptr<const quartz::Image> linesImage() const;
  virtual std::shared_ptr<quartz::KeyframeAnimation> makeSpinAnimation() const;

 protected:
  void setUp() override;
  virtual void setupLayers();

 private:
  void reloadContent();
  void reloadAnimation();
  void reloadVisibility();

  bool isIndeterminate_ = true;
  double progress_ = 0;
  bool animates_ = true;
  bool hideWhenStopped_ = true;
  double lengthOfLine_ = 6.0;
  double widthOfLine_ = 3.0;
  int numberOfLines_ = 8;
  double innerMargin_ = 4.0;
  double animationDuration_ = 0.6;
  bool steppedAnimation_ = true;
  quartz::Color color_ = quartz::Color::black();
  std::shared_ptr<quartz::Layer> rootLayer_ = quartz::Layer::make();
  std::shared_ptr<quartz::Layer> progressIndicatorLayer_ = quartz::Layer::make();
};

}  // namespace vessora
