#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/button.h"
#include "ui/controls/buttons/layer_button.h"
#include "platform/quartz/bezier_path.h"
#include "platform/quartz/color.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora {

// The field of a drop-down choice: a rounded shape with a title and an
// image, and an outline shape that fades in while the button is on (its
// menu open). A press turns it on and sends the action at once; the owner
// turns it off again.
class DropButton : public LayerButton {
 public:
  explicit DropButton(appkit::Rect frame = {}) : LayerButton(frame) {}

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  std::optional<quartz::Color> backgroundNormalColor() const { return backgroundNormalColor_; }
  void setBackgroundNormalColor(std::optional<quartz::Color> color);
  std::optional<quartz::Color> titleNormalColor() const { return titleNormalColor_; }
  void setTitleNormalColor(std::optional<quartz::Color> color);

  const std::shared_ptr<quartz::ShapeLayer>& lowLayer() const { return lowLayer_; }
  const std::shared_ptr<quartz::ShapeLayer>& upperLayer() const { return upperLayer_; }

  // The upper shape: flat on top, rounded towards the lower corners, open.
  static quartz::BezierPath outlinePath(appkit::Rect bounds);

  void setState(appkit::ControlState state) override;
  void setEnabled(bool enabled) override;

  void toggleState();
  void layoutBackgroundLayers();
  void layoutImageLayer() override;
  void layoutTitleLayer() override;

  bool wantsUpdateLayer() const override { return true; }
  void layout() override;
  void mouseDown(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  void fade(double from, double to);

  double cornerRadius_ = 0;
  double spacing_ = 5.0;
  std::optional<quartz::Color> backgroundNormalColor_;
  std::optional<quartz::Color> titleNormalColor_;
  std::shared_ptr<quartz::ShapeLayer> lowLayer_ = quartz::ShapeLayer::make();
  std::shared_ptr<quartz::ShapeLayer> upperLayer_ = quartz::ShapeLayer::make();
};

}  // namespace vessora
