#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/button.h"
#include "ui/controls/buttons/layer_button.h"
#include "platform/quartz/color.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora {

// The flat push button: no drawing of its own, only layers (background,
// border and corners on its own layer, the image as a tinted mask, the
// title as a text layer) whose colours swap between a normal and a
// highlighted set as its state turns.
class FlatButton : public LayerButton {
 public:
  explicit FlatButton(appkit::Rect frame = {}) : LayerButton(frame) {}

  bool momentary() const { return momentary_; }
  void setMomentary(bool momentary);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  std::optional<quartz::Color> backgroundNormalColor() const { return backgroundNormalColor_; }
  void setBackgroundNormalColor(std::optional<quartz::Color> color);
  std::optional<quartz::Color> backgroundHighlightColor() const { return backgroundHighlightColor_; }
  void setBackgroundHighlightColor(std::optional<quartz::Color> color);
  std::optional<quartz::Color> titleNormalColor() const { return titleNormalColor_; }
  void setTitleNormalColor(std::optional<quartz::Color> color);

  // Owners set these before the first colour change; they take effect at it.
  double onAnimateDuration = 0;
  double offAnimateDuration = 0;
  double spacing = 0;
  std::optional<quartz::Color> borderNormalColor;
  std::optional<quartz::Color> borderHighlightColor;
  std::optional<quartz::Color> imageNormalColor;
  std::optional<quartz::Color> imageHighlightColor;
  std::optional<quartz::Color> titleHighlightColor;


  void setState(appkit::ControlState state) override;

  void animateColors(appkit::ControlState state);
  void layoutImageLayer() override;
  void layoutTitleLayer() override;

  void draw(quartz::GraphicsContext&, appkit::Rect) override {}
  void mouseDown(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  void toggleAndApply();

  bool momentary_ = false;
  double cornerRadius_ = 0;
  std::optional<quartz::Color> backgroundNormalColor_;
  std::optional<quartz::Color> backgroundHighlightColor_;
  std::optional<quartz::Color> titleNormalColor_;
  bool mouseDown_ = false;
};

}  // namespace vessora
