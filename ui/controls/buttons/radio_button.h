/*
 * Declares a layer-drawn radio button and the interface that hears its selections. The setters for
 * colours, font and label offset store a value and redraw, except the one for the selected colour,
 * which only stores. The base class holds the on/off state and calls the protected hooks; these
 * run the fades and tell the delegate, while the private layouts share one square as their
 * measure.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/quartz/color.h"
#include "platform/quartz/font.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"
#include "ui/controls/buttons/radio_base_button.h"

namespace vessora {

class RadioButton;

// Told from didChangeSelection, so a redraw or setting the same state again does not reach it.
class RadioButtonDelegate {
 public:
  virtual ~RadioButtonDelegate() = default;
  virtual void didSelect(RadioButton& button) = 0;
  virtual void didDeselect(RadioButton& button) = 0;
};

// A radio button drawn with layers: a filled back circle holding an outer
// ring, an inner dot and, when made with a title, a label to the right.
// The ring always shows; selecting fades the dot in and recolours the back
// circle, deselecting reverses that. A frame change redraws, and a
// selected button fades its dot in again.
class RadioButton : public RadioBaseButton {
 public:
  // Seconds the dot takes to fade either way, and the back circle to return to its unselected
  // colour.
  static constexpr double fadeDuration = 0.2;

  // The label exists only when a title is given here; an empty string still makes one.
  explicit RadioButton(appkit::Rect frame = {}, std::optional<std::string> title = std::nullopt);

  quartz::Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(quartz::Color color);
  quartz::Color innerCircleColor() const { return innerCircleColor_; }
  void setInnerCircleColor(quartz::Color color);
  quartz::Color outerCircleColor() const { return outerCircleColor_; }
  void setOuterCircleColor(quartz::Color color);
  const std::optional<quartz::Font>& textFont() const { return textFont_; }
  void setTextFont(std::optional<quartz::Font> font);
  double textYoffset() const { return textYoffset_; }
  void setTextYoffset(double offset);
  // Shows at the next selection.
  quartz::Color innerSelectedColor() const { return innerSelectedColor_; }
  void setInnerSelectedColor(quartz::Color color) { innerSelectedColor_ = color; }
  // Null once the delegate is released or when none was set.
  std::shared_ptr<RadioButtonDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RadioButtonDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<quartz::ShapeLayer>& backLayer() const { return backLayer_; }
  const std::shared_ptr<quartz::ShapeLayer>& outerCircle() const { return outerCircle_; }
  const std::shared_ptr<quartz::ShapeLayer>& innerCircle() const { return innerCircle_; }
  const std::shared_ptr<quartz::TextLayer>& textLayer() const { return textLayer_; }
  appkit::Rect radioSquare() const { return radioSquare_; }

  void setEnabled(bool enabled) override;

 protected:
  void setup() override;
  void updateAppearance() override;
  // Reached when setIsOn changes the state. The override of updateAppearance bypasses both hooks,
  // so a redraw does not fade a dot out.
  void didSelect() override { animateSelection(); }
  void didDeselect() override { animateDeselection(); }
  void didChangeSelection() override;

 private:
  void refresh();
  void updateRadioSquare(double width, double height);
  void layoutCircle(quartz::ShapeLayer& layer, double radius);
  void layoutBackground();
  void layoutOuterCircle();
  void layoutInnerCircle();
  void layoutText();
  void animateSelection();
  void animateDeselection();
  void fade(double from, double to, quartz::Color fromFill, quartz::Color toFill, double fillDuration);

  quartz::Color backgroundColor_;
  quartz::Color innerCircleColor_ = quartz::Color::white();
  quartz::Color outerCircleColor_ = quartz::Color::white();
  std::optional<quartz::Font> textFont_ = quartz::Font::system(14);
  double textYoffset_ = 8.0;
  // Fill of the back circle while on, as backgroundColor_ is while off. Both start as the same
  // gray, so by default only the dot tells the states apart.
  quartz::Color innerSelectedColor_;
  std::weak_ptr<RadioButtonDelegate> delegate_;
  std::shared_ptr<quartz::ShapeLayer> backLayer_ = quartz::ShapeLayer::make();
  std::shared_ptr<quartz::ShapeLayer> outerCircle_ = quartz::ShapeLayer::make();
  std::shared_ptr<quartz::ShapeLayer> innerCircle_ = quartz::ShapeLayer::make();
  std::shared_ptr<quartz::TextLayer> textLayer_;
  // Measured anew by each refresh before the layouts, which take their frames and radii from it.
  appkit::Rect radioSquare_;
};

}  // namespace vessora
