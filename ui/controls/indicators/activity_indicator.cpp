/*
 * Draws a ring of rounded lines into one image and turns the layer holding it with a keyframe
 * animation. Setters store their value and then rebuild what depends on it: the image, the spin or
 * the visibility. The view's size is read only when the image is drawn.
 */
#include "ui/controls/indicators/activity_indicator.h"

#include <algorithm>
#include <cfloat>
#include <numbers>

#include "platform/quartz/bezier_path.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {

namespace {
constexpr double pi = std::numbers::pi;
constexpr const char* kSpinKey = "spinAnimation";
}  // namespace

void ActivityIndicator::setUp() {
  appkit::View::setUp();
  setupLayers();
}

void ActivityIndicator::setupLayers() {
  // Setting the layer before asking for layer backing makes the view host this root layer instead
  // of one made by the kit.
  setLayer(rootLayer_);
  setWantsLayer(true);
  progressIndicatorLayer_->setFrame(rootLayer_->frame());
  rootLayer_->addSublayer(progressIndicatorLayer_);
  reloadContent();
  reloadAnimation();
}

void ActivityIndicator::setProgress(double progress) {
  // Written as a negated test so that NaN, which fails both comparisons, is turned away too.
  if (!(progress > 0 && progress <= 1)) return;
  progress_ = progress;
  if (!isIndeterminate_) reloadContent();
}

void ActivityIndicator::setAnimates(bool animates) {
  animates_ = animates;
  reloadContent();
  reloadAnimation();
  reloadVisibility();
}

void ActivityIndicator::setHideWhenStopped(bool hide) {
  hideWhenStopped_ = hide;
  reloadVisibility();
}

void ActivityIndicator::setLengthOfLine(double length) {
  lengthOfLine_ = length;
  reloadContent();
}

void ActivityIndicator::setWidthOfLine(double width) {
  widthOfLine_ = width;
  reloadContent();
}

void ActivityIndicator::setNumberOfLines(int lines) {
  numberOfLines_ = std::max(lines, 1);
  reloadContent();
  reloadAnimation();
}

void ActivityIndicator::setInnerMargin(double margin) {
  innerMargin_ = margin;
  reloadContent();
}

void ActivityIndicator::setAnimationDuration(double seconds) {
  animationDuration_ = seconds;
  reloadAnimation();
}

void ActivityIndicator::setSteppedAnimation(bool stepped) {
  steppedAnimation_ = stepped;
  reloadAnimation();
}

void ActivityIndicator::setColor(quartz::Color color) {
  color_ = color;
  reloadContent();
}

void ActivityIndicator::reloadContent() { progressIndicatorLayer_->setContents(linesImage()); }

void ActivityIndicator::reloadAnimation() {
  // Removing the old spin first lets a changed setting take effect, and is all that stopping
  // needs.
  progressIndicatorLayer_->removeAnimation(kSpinKey);
  if (animates_) progressIndicatorLayer_->addAnimation(makeSpinAnimation(), kSpinKey);
}

void ActivityIndicator::reloadVisibility() { setHidden(hideWhenStopped_ && !animates_ && isIndeterminate_); }

std::shared_ptr<const quartz::Image> ActivityIndicator::linesImage() const {
  const appkit::Size size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return quartz::Image::drawn({0, 0}, [](quartz::GraphicsContext&) {});
  const int n = numberOfLines_;
  return quartz::Image::drawn(size, [&](quartz::GraphicsContext& context) {
    context.saveGState();
    const double cx = size.width / 2, cy = size.height / 2;
    // The base line hangs straight below the centre. In 40 by 40 bounds with the default sizes it
    // is 3 wide and runs from y 10 to 16, leaving the inner margin of 4 up to the centre at 20.
    const quartz::Path base =
        quartz::BezierPath::roundedRect({cx - widthOfLine_ / 2, cy - innerMargin_ - lengthOfLine_, widthOfLine_,
                                         lengthOfLine_},
                                        widthOfLine_ / 2, widthOfLine_ / 2)
            .cgPath();
    const int first = isIndeterminate_ ? 0 : n - static_cast<int>(n * progress_);
    const int last = isIndeterminate_ ? n - 1 : n;
    for (int i = first; i <= last; ++i) {
      const auto turn = quartz::AffineTransform::translation(-cx, -cy)
                            .then(quartz::AffineTransform::rotation(pi + 2 * pi * i / n))
                            .then(quartz::AffineTransform::translation(cx, cy));
      context.setFillColor(isIndeterminate_ ? color_.withAlpha(1 - static_cast<double>(i) / n) : color_);
      context.fill(base.transformed(turn));
    }
    context.restoreGState();
  });
}

std::shared_ptr<quartz::KeyframeAnimation> ActivityIndicator::makeSpinAnimation() const {
  auto spin = quartz::KeyframeAnimation::make("transform");
  // Lets the values be plain angles; as matrices, a full turn would start and end alike.
  spin->valueFunction = quartz::ValueFunction::rotateZ;
  spin->repeatCount = FLT_MAX;
  spin->duration = animationDuration_;
  spin->beginTime = 1.0;
  if (!steppedAnimation_) {
    spin->values = {0.0, -pi / 2, -pi, -3 * pi / 2, -2 * pi};
    return spin;
  }
  const int n = numberOfLines_;
  spin->values.push_back(0.0);
  for (int i = 0; i < n; ++i) {
    const double angle = -2 * pi * i / n;
    // Listing an angle twice makes the spin hold there: with 8 lines, the second angle spans key
    // times 1/8 to 2/8, then jumps to the third.
    spin->values.push_back(angle);
    spin->values.push_back(angle);
  }
  spin->values.push_back(-2 * pi);
  spin->keyTimes.push_back(0.0);
  // With a single line this loop adds nothing.
  for (int j = 0; j <= n - 2; ++j) {
    spin->keyTimes.push_back(static_cast<double>(j) / n);
    spin->keyTimes.push_back(static_cast<double>(j + 1) / n);
  }
  spin->keyTimes.push_back(static_cast<double>(n - 1) / n);
  return spin;
}

}  // namespace vessora
