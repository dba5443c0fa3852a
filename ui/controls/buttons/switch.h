#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/quartz/color.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/buttons/base_control.h"

namespace vessora {

// The layer-drawn on/off switch: a rounded track in the colour of the
// state, a round thumb at the left end (off) or the right end (on), and an
// optional label or image for each state in the free part of the track
// beside the thumb. Every look property redraws the layers it touches.
//
// A click flips the state, tells `valueChange`, redraws and sends the
// action; setting `isOn` from code tells `valueChange` (also when the value
// did not change) but sends nothing; `setOn` does both, like a click.
class Switch : public BaseControl {
 public:
  static constexpr appkit::Size naturalSize{52, 31};

  // Made at its natural size.
  Switch() : Switch(appkit::Rect{}) { startsAtNaturalSize_ = true; }
  explicit Switch(appkit::Rect frame) : BaseControl(frame) {}

  void setIsOn(bool on) override;
  void setOn(bool on, bool animated);

  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  // One border colour for both states; unset, the state's own colour shows.
  std::optional<quartz::Color> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<quartz::Color> color);
  quartz::Color onBorderColor() const { return onBorderColor_; }
  void setOnBorderColor(quartz::Color color);
  quartz::Color offBorderColor() const { return offBorderColor_; }
  void setOffBorderColor(quartz::Color color);
  // One label colour for both sides; unset clears the labels' colour.
  std::optional<quartz::Color> textColor() const { return textColor_; }
  void setTextColor(std::optional<quartz::Color> color);
  quartz::Color onTextColor() const { return onTextColor_; }
  void setOnTextColor(quartz::Color color);
  quartz::Color offTextColor() const { return offTextColor_; }
  void setOffTextColor(quartz::Color color);
  double trackTopBottomPadding() const { return trackTopBottomPadding_; }
  void setTrackTopBottomPadding(double padding);
  double contentLeadingTrailingPadding() const { return contentLeadingTrailingPadding_; }
  void setContentLeadingTrailingPadding(double padding);
  // Gap between the border and the thumb.
  double thumbRadiusPadding() const { return thumbRadiusPadding_; }
  void setThumbRadiusPadding(double padding);
  quartz::Color onTintColor() const { return onTintColor_; }
  void setOnTintColor(quartz::Color color);
  quartz::Color offTintColor() const { return offTintColor_; }
  void setOffTintColor(quartz::Color color);
  std::optional<quartz::Color> thumbTintColor() const { return thumbTintColor_; }
  void setThumbTintColor(std::optional<quartz::Color> color);
  quartz::Color onThumbTintColor() const { return onThumbTintColor_; }
  void setOnThumbTintColor(quartz::Color color);
  quartz::Color offThumbTintColor() const { return offThumbTintColor_; }
  void setOffThumbTintColor(quartz::Color color);

  // Each side shows either a label or an image: setting one replaces the
  // other, clearing it leaves the side empty.
  const std::optional<std::string>& onText() const { return onText_; }
  void setOnText(std::optional<std::string> text);
  const std::optional<std::string>& offText() const { return offText_; }
  void setOffText(std::optional<std::string> text);
  std::shared_ptr<const quartz::Image> onImage() const { return onImage_; }
  void setOnImage(std::shared_ptr<const quartz::Image> image);
  std::shared_ptr<const quartz::Image> offImage() const { return offImage_; }
  void setOffImage(std::shared_ptr<const quartz::Image> image);

  std::shared_ptr<const quartz::Image> onThumbImage() const { return onThumbImage_; }
  void setOnThumbImage(std::shared_ptr<const quartz::Image> image);
  std::shared_ptr<const quartz::Image> offThumbImage() const { return offThumbImage_; }
  void setOffThumbImage(std::shared_ptr<const quartz::Image> image);
  // One thumb image for both states, taken over at every thumb layout.
  std::shared_ptr<const quartz::Image> thumbImage() const { return thumbImage_; }
  void setThumbImage(std::shared_ptr<const quartz::Image> image);

  const std::shared_ptr<quartz::Layer>& trackLayer() const { return trackLayer_; }
  const std::shared_ptr<quartz::Layer>& thumbLayer() const { return thumbLayer_; }
  const std::shared_ptr<quartz::Layer>& contentsLayer() const { return contentsLayer_; }
  const std::shared_ptr<quartz::Layer>& onContentLayer() const { return onContentLayer_; }
  const std::shared_ptr<quartz::Layer>& offContentLayer() const { return offContentLayer_; }

  bool wantsUpdateLayer() const override { return true; }
  void updateLayer() override;
  appkit::Size intrinsicContentSize() const override { return naturalSize; }
  void mouseDown(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  enum class Side { on, off };

  void setupLayers();
  void layoutThumb();
  void layoutContent(Side side, appkit::Rect rect);
  double thumbInset() const;
  double thumbDiameter() const;
  appkit::Size contentSize(const quartz::Layer* layer) const;
  void updateState();
  void updateBorderColor();
  void updateThumbTint();
  void updateTrackTint();
  void showThumbImage();
  void makeTextLayer(Side side, const std::optional<std::string>& text);
  void makeImageLayer(Side side, const std::shared_ptr<const quartz::Image>& image);
  void replaceContentLayer(Side side, std::shared_ptr<quartz::Layer> layer);
  void applyTextColor(Side side, std::optional<quartz::Color> color);
  std::shared_ptr<quartz::Layer>& contentLayer(Side side) {
    return side == Side::on ? onContentLayer_ : offContentLayer_;
  }

  bool startsAtNaturalSize_ = false;
  double borderWidth_ = 0;
  std::optional<quartz::Color> borderColor_;
  quartz::Color onBorderColor_ = quartz::Color::white();
  quartz::Color offBorderColor_ = quartz::Color::white();
  std::optional<quartz::Color> textColor_;
  quartz::Color onTextColor_ = quartz::Color::white();
  quartz::Color offTextColor_ = quartz::Color::white();
  double trackTopBottomPadding_ = 0;
  double contentLeadingTrailingPadding_ = 0;
  double thumbRadiusPadding_ = 0.5;
  quartz::Color onTintColor_ = quartz::Color::rgb255(0, 122, 255);
  quartz::Color offTintColor_ = quartz::Color::white();
  std::optional<quartz::Color> thumbTintColor_;
  quartz::Color onThumbTintColor_ = quartz::Color::white();
  quartz::Color offThumbTintColor_ = quartz::Color::white();
  std::optional<std::string> onText_;
  std::optional<std::string> offText_;
  std::shared_ptr<const quartz::Image> onThumbImage_;
  std::shared_ptr<const quartz::Image> offThumbImage_;
  std::shared_ptr<const quartz::Image> thumbImage_;
  std::shared_ptr<const quartz::Image> onImage_;
  std::shared_ptr<const quartz::Image> offImage_;
  std::shared_ptr<quartz::Layer> trackLayer_ = quartz::Layer::make();
  std::shared_ptr<quartz::Layer> thumbLayer_ = quartz::Layer::make();
  std::shared_ptr<quartz::Layer> contentsLayer_ = quartz::Layer::make();
  std::shared_ptr<quartz::Layer> onContentLayer_;
  std::shared_ptr<quartz::Layer> offContentLayer_;
};

}  // namespace vessora
