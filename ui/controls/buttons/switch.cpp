/*
 * Draws a two-state switch from three stacked layers, the track, the clipped contents and the
 * thumb, and toggles it on a mouse press. A change of state runs in a fixed order: store the
 * value, updateState() for colours, thumb image and the value callback, then updateLayer() for
 * positions, which are read from the layer's bounds and the stored paddings. setOn() and a click
 * also send the action, while setIsOn() does not. The setters store their value and redo just the
 * drawing step they affect.
 */
#include "ui/controls/buttons/switch.h"

#include "platform/appkit/screen.h"
#include "platform/quartz/text_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora {

namespace {
// Gives null both for an empty slot and for one that holds a picture, so callers can test for a
// label in one step.
quartz::TextLayer* asText(const std::shared_ptr<quartz::Layer>& layer) {
  return dynamic_cast<quartz::TextLayer*>(layer.get());
}
}  // namespace

void Switch::setUp() {
  BaseControl::setUp();
  setupLayers();
  if (startsAtNaturalSize_) setFrameSize(naturalSize);
}

void Switch::setupLayers() {
  setWantsLayer(true);
  layer()->setShadowOffset({0, 0});
  layer()->setShadowOpacity(0.3);
  layer()->setShadowRadius(5);
  layer()->setBackgroundColor(quartz::Color::clear());
  thumbLayer_->setShadowColor(quartz::Color::black());
  thumbLayer_->setShadowRadius(2);
  thumbLayer_->setShadowOpacity(0.4);
  thumbLayer_->setShadowOffset({0.75, 2});
  thumbLayer_->setContentsGravity(quartz::ContentsGravity::resizeAspect);
  // Later sublayers are drawn on top: the thumb covers the contents, and the contents cover the
  // track.
  layer()->addSublayer(trackLayer_);
  layer()->addSublayer(contentsLayer_);
  layer()->addSublayer(thumbLayer_);
  updateTrackTint();
  updateBorderColor();
  trackLayer_->setBorderWidth(borderWidth_);
  // Content of the state not shown is parked beyond the edges, and this clipping is what hides it.
  contentsLayer_->setMasksToBounds(true);
  updateThumbTint();
  updateLayer();
}

void Switch::updateLayer() {
  const appkit::Rect b = layer()->bounds();
  const appkit::Rect track = b.insetBy(trackTopBottomPadding_, trackTopBottomPadding_);
  trackLayer_->setFrame(track);
  // Half the height rounds the ends into full half circles.
  trackLayer_->setCornerRadius(track.height() / 2);
  layoutThumb();
  contentsLayer_->setFrame(b);
  layoutContent(Side::off, b);
  layoutContent(Side::on, b);
}

// The thumb is a circle that keeps the same gap to the top, the bottom and its resting end. For
// bounds of 60 by 30 with border 1 and thumb padding 1 the gap is 2 and the diameter 26, so x is 2
// when off and 60 - 26 - 2 = 32 when on.
void Switch::layoutThumb() {
  const appkit::Rect b = layer()->bounds();
  const double p = thumbInset();
  const double t = thumbDiameter();
  thumbLayer_->setFrame({isOn() ? b.width() - t - p : p, p, t, t});
  // A common image takes over both state images on each pass, so images set for on or off alone
  // last only until the next layout while it is set.
  if (thumbImage_) {
    onThumbImage_ = thumbImage_;
    offThumbImage_ = thumbImage_;
  }
  showThumbImage();
  thumbLayer_->setCornerRadius(t / 2);
}

void Switch::showThumbImage() { thumbLayer_->setContents(isOn() ? onThumbImage_ : offThumbImage_); }

double Switch::thumbInset() const { return borderWidth_ + thumbRadiusPadding_; }

double Switch::thumbDiameter() const { return layer()->bounds().height() - 2 * thumbInset(); }

// A label takes the size of its text; a picture gets a square. With height 30, border 1, track
// padding 2 and a thumb of 26 the side is 30 - 6 - 13 = 11. The parameter hides the method of the
// same name, hence this->layer().
appkit::Size Switch::contentSize(const quartz::Layer* layer) const {
  if (const auto* text = dynamic_cast<const quartz::TextLayer*>(layer)) return text->preferredFrameSize();
  const double side =
      (this->layer()->bounds().height() - 2 * (borderWidth_ + trackTopBottomPadding_)) - thumbDiameter() / 2;
  return {side, side};
}

// The free part of the track beside the thumb is centred on `c` from the
// near edge; the other side's content waits outside the bounds, clipped.
void Switch::layoutContent(Side side, appkit::Rect rect) {
  auto& content = contentLayer(side);
  if (!content) return;
  // The label is measured at the size it is drawn at.
  if (auto* text = asText(content)) text->setFontSize(rect.height() < 50 ? 12 : 0.2 * rect.height());
  const appkit::Size size = contentSize(content.get());
  // With width 60, content padding 2, border 1 and thumb 26, c is (60 - 29) / 2 = 15.5. A picture
  // 11 wide then starts at 10 when on and at 60 - 11 - 10 = 39 when off, mirrored about the
  // middle.
  const double c = (rect.maxX() - (contentLeadingTrailingPadding_ + borderWidth_ + thumbDiameter())) / 2;
  double x;
  if (side == Side::off) {
    x = isOn() ? rect.width() : rect.width() - size.width - (c - size.width / 2);
  } else {
    x = isOn() ? c - size.width / 2 : -rect.width() / 2;
  }
  content->setFrame({x, rect.midY() - size.height / 2, size.width, size.height});
}

// Skips the action but still runs the value callback, through updateState(), even if the value is
// the same as before.
void Switch::setIsOn(bool on) {
  storeIsOn(on);
  updateState();
  updateLayer();
}

void Switch::setOn(bool on, bool animated) {
  quartz::Transaction::begin();
  // Must be set before the layers change, as it governs the implicit animations of what follows in
  // this transaction. The action is sent inside it too, so layer changes made by the receiver
  // follow the same setting.
  quartz::Transaction::setDisableActions(!animated);
  storeIsOn(on);
  updateState();
  updateLayer();
  sendAction();
  quartz::Transaction::commit();
}

void Switch::mouseDown(const appkit::Event&) {
  // The click completes here: the inherited tracking would send the action
  // a second time on the mouse-up.
  if (!isEnabled()) return;
  // Stored first, because the colours, the thumb image and the positions below are all chosen by
  // isOn().
  storeIsOn(!isOn());
  updateState();
  updateLayer();
  sendAction();
  // What the action's receiver changed is drawn too.
  updateLayer();
}

void Switch::updateState() {
  updateTrackTint();
  trackLayer_->setBorderWidth(borderWidth_);
  // The border follows the state as the track does; otherwise distinct on
  // and off border colours would keep the colour of the state at set-up.
  updateBorderColor();
  showThumbImage();
  updateThumbTint();
  // Comes after the new colours are set but before the callers run updateLayer(), so the thumb has
  // not been moved yet when the callback runs.
  if (valueChange()) valueChange()(isOn());
}

void Switch::updateTrackTint() { trackLayer_->setBackgroundColor(isOn() ? onTintColor_ : offTintColor_); }

// A common border colour beats the pair for on and off; the pair is kept and shows again once the
// common one is cleared. updateThumbTint() follows the same rule.
void Switch::updateBorderColor() {
  trackLayer_->setBorderColor(borderColor_ ? *borderColor_ : isOn() ? onBorderColor_ : offBorderColor_);
}

void Switch::updateThumbTint() {
  thumbLayer_->setBackgroundColor(thumbTintColor_ ? *thumbTintColor_ : isOn() ? onThumbTintColor_ : offThumbTintColor_);
}

// A side has one slot for text and picture alike, so the latest call decides what is shown: an
// image set after a text replaces it, and setting either to nothing empties the slot, whichever
// kind it held.
void Switch::replaceContentLayer(Side side, std::shared_ptr<quartz::Layer> layer) {
  auto& slot = contentLayer(side);
  if (layer) contentsLayer_->addSublayer(layer);
  if (slot) slot->removeFromSuperlayer();
  slot = std::move(layer);
}

void Switch::makeTextLayer(Side side, const std::optional<std::string>& text) {
  std::shared_ptr<quartz::TextLayer> label;
  if (text) {
    label = quartz::TextLayer::make();
    label->setAlignmentMode(quartz::TextAlignment::center);
    // A starting value only; layoutContent() below sets the final size before measuring.
    label->setFontSize(0.2 * layer()->bounds().height());
    label->setFont(quartz::Font::system(10, quartz::Font::Weight::bold));
    label->setForegroundColor(textColor_ ? *textColor_ : side == Side::on ? onTextColor_ : offTextColor_);
    // A layer created by hand starts at scale 1 and would look blurred on a high-resolution
    // screen.
    label->setContentsScale(appkit::Screen::main().backingScaleFactor());
    // Set before the layout, which sizes the label to its text.
    label->setString(*text);
  }
  replaceContentLayer(side, label);
  layoutContent(side, layer()->bounds());
}

// An "on" picture is centred at its own size, whereas an "off" picture is scaled to fit the square
// from contentSize().
void Switch::makeImageLayer(Side side, const std::shared_ptr<const quartz::Image>& image) {
  std::shared_ptr<quartz::Layer> picture;
  if (image) {
    picture = quartz::Layer::make();
    picture->setContentsGravity(side == Side::on ? quartz::ContentsGravity::center
                                                 : quartz::ContentsGravity::resizeAspect);
    picture->setContentsScale(appkit::Screen::main().backingScaleFactor());
    picture->setContents(image);
  }
  replaceContentLayer(side, picture);
  layoutContent(side, layer()->bounds());
}

void Switch::applyTextColor(Side side, std::optional<quartz::Color> color) {
  if (auto* text = asText(contentLayer(side))) text->setForegroundColor(color);
}

void Switch::setBorderWidth(double width) {
  borderWidth_ = width;
  trackLayer_->setBorderWidth(width);
  // The border width also enters the thumb's gap and the content's position, so everything is
  // placed again. Going from 1 to 3 makes the thumb 4 smaller.
  updateLayer();
}

void Switch::setBorderColor(std::optional<quartz::Color> color) {
  borderColor_ = color;
  updateBorderColor();
}

void Switch::setOnBorderColor(quartz::Color color) {
  onBorderColor_ = color;
  updateBorderColor();
}

void Switch::setOffBorderColor(quartz::Color color) {
  offBorderColor_ = color;
  updateBorderColor();
}

void Switch::setTextColor(std::optional<quartz::Color> color) {
  textColor_ = color;
  applyTextColor(Side::off, color);
  applyTextColor(Side::on, color);
}

void Switch::setOnTextColor(quartz::Color color) {
  onTextColor_ = color;
  applyTextColor(Side::on, color);
}

void Switch::setOffTextColor(quartz::Color color) {
  offTextColor_ = color;
  applyTextColor(Side::off, color);
}

void Switch::setTrackTopBottomPadding(double padding) {
  trackTopBottomPadding_ = padding;
  updateLayer();
}

// Half of the change reaches the content, since the centre is half of the remaining width: raising
// the padding from 2 to 6 in the example above moves the centre from 15.5 to 13.5.
void Switch::setContentLeadingTrailingPadding(double padding) {
  contentLeadingTrailingPadding_ = padding;
  updateLayer();
}

void Switch::setThumbRadiusPadding(double padding) {
  thumbRadiusPadding_ = padding;
  layoutThumb();
}

// Setting the colour of the state not shown is only stored for now; updateTrackTint() picks by the
// current state.
void Switch::setOnTintColor(quartz::Color color) {
  onTintColor_ = color;
  updateTrackTint();
  setNeedsDisplay(true);
}

void Switch::setOffTintColor(quartz::Color color) {
  offTintColor_ = color;
  updateTrackTint();
  setNeedsDisplay(true);
}

void Switch::setThumbTintColor(std::optional<quartz::Color> color) {
  thumbTintColor_ = color;
  updateThumbTint();
}

void Switch::setOnThumbTintColor(quartz::Color color) {
  onThumbTintColor_ = color;
  updateThumbTint();
}

void Switch::setOffThumbTintColor(quartz::Color color) {
  offThumbTintColor_ = color;
  updateThumbTint();
}

void Switch::setOnText(std::optional<std::string> text) {
  onText_ = std::move(text);
  makeTextLayer(Side::on, onText_);
}

void Switch::setOffText(std::optional<std::string> text) {
  offText_ = std::move(text);
  makeTextLayer(Side::off, offText_);
}

void Switch::setOnImage(std::shared_ptr<const quartz::Image> image) {
  onImage_ = std::move(image);
  makeImageLayer(Side::on, onImage_);
}

void Switch::setOffImage(std::shared_ptr<const quartz::Image> image) {
  offImage_ = std::move(image);
  makeImageLayer(Side::off, offImage_);
}

void Switch::setOnThumbImage(std::shared_ptr<const quartz::Image> image) {
  onThumbImage_ = std::move(image);
  thumbLayer_->setContents(onThumbImage_);
}

void Switch::setOffThumbImage(std::shared_ptr<const quartz::Image> image) {
  offThumbImage_ = std::move(image);
  thumbLayer_->setContents(offThumbImage_);
}

// Shown at once; the next layoutThumb() copies it to both state images so that it survives a
// toggle.
void Switch::setThumbImage(std::shared_ptr<const quartz::Image> image) {
  thumbImage_ = std::move(image);
  thumbLayer_->setContents(thumbImage_);
}

}  // namespace vessora
