/*
 * Implements a push button whose title, image, state and border are held by its cell, while
 * alternates, tint and image position are kept in the button itself. Setters that affect the size
 * report changed content; those that affect only the look ask for a redraw. The image position
 * decides both the size the button asks for and where draw places the image.
 */
#include "platform/appkit/button.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"

namespace vessora::appkit {

namespace {
// Room a bordered push button leaves around its title.
constexpr double horizontalPadding = 12;
constexpr double verticalPadding = 4;
constexpr double imageTitleGap = 4;
}  // namespace

void Button::setUp() {
  Control::setUp();
  // Comes after the base set-up, so the centred title has the last word.
  setAlignment(TextAlignment::center);
}

std::shared_ptr<Button> Button::withTitle(std::string title, ControlAction action) {
  auto button = make<Button>();
  button->setTitle(std::move(title));
  button->setOnAction(std::move(action));
  button->setBordered(true);
  return button;
}

void Button::setAlternateTitle(std::string title) {
  alternateTitle_ = std::move(title);
  setNeedsDisplay(true);
}

void Button::setImage(std::shared_ptr<const quartz::Image> image) {
  cell()->setImage(std::move(image));
  // Without this, an image set on a title-only button would be neither measured nor drawn. A null
  // image leaves the position alone.
  if (imagePosition_ == ImagePosition::noImage && cell()->image()) imagePosition_ = ImagePosition::imageOverlaps;
  contentChanged();
}

void Button::setAlternateImage(std::shared_ptr<const quartz::Image> image) {
  alternateImage_ = std::move(image);
  setNeedsDisplay(true);
}

void Button::setImagePosition(ImagePosition position) {
  imagePosition_ = position;
  contentChanged();
}

void Button::setBordered(bool bordered) {
  cell()->setBordered(bordered);
  contentChanged();
}

void Button::setState(ControlState state) {
  cell()->setState(state);
  setNeedsDisplay(true);
}

void Button::setContentTintColor(std::optional<quartz::Color> color) {
  contentTintColor_ = color;
  setNeedsDisplay(true);
}

// On-off types flip: on becomes off, and any other state becomes on. A radio button only turns on,
// so a second click leaves it on. The remaining types keep their state.
void Button::clickCompleted() {
  switch (type_) {
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::switchButton:
    case ButtonType::onOff:
      setState(state() == ControlState::on ? ControlState::off : ControlState::on);
      break;
    case ButtonType::radio: setState(ControlState::on); break;
    default: break;
  }
}

bool Button::performKeyEquivalent(const Event& event) {
  if (keyEquivalent_.empty() || event.type != EventType::keyDown || !isEnabled()) return false;
  // Caps Lock is masked out so that it cannot block a shortcut. The other modifiers must match
  // exactly: a key set up with Command alone does not fire on Command and Shift.
  const ModifierFlags flags = event.modifierFlags & modifier::deviceIndependentMask & ~modifier::capsLock;
  const bool matches = event.characters == keyEquivalent_ ||
                       (keyEquivalent_ == "\r" && event.keyCode == keycode::returnKey);
  if (!matches || flags != keyModifiers_) return false;
  performClick();
  return true;
}

std::string Button::shownText() const {
  if (imagePosition_ == ImagePosition::imageOnly) return {};
  // The alternate title shows only in the on state and only for these two types; an empty one
  // falls back to the normal title.
  const bool alternate = state() == ControlState::on && !alternateTitle_.empty() &&
                         (type_ == ButtonType::toggle || type_ == ButtonType::momentaryChange);
  return alternate ? alternateTitle_ : title();
}

// Measures title and image, combines them by position, adds the border's padding and rounds up.
// For an image of 16 by 16 on the left of a title of 40 by 14, the content is 16 + 40 + 4 = 60
// wide and 16 high; with a border it becomes 84 by 24.
Size Button::intrinsicContentSize() const {
  const std::string text = shownText();
  Size titleSize{0, 0};
  if (!text.empty()) titleSize = cell()->textSize(text);
  Size imageSize{0, 0};
  if (auto img = image(); img && imagePosition_ != ImagePosition::noImage) imageSize = img->size();
  Size size;
  switch (imagePosition_) {
    case ImagePosition::imageLeft:
    case ImagePosition::imageRight:
    case ImagePosition::imageLeading:
    case ImagePosition::imageTrailing:
      size = {imageSize.width + titleSize.width + (text.empty() ? 0 : imageTitleGap),
              std::max(imageSize.height, titleSize.height)};
      break;
    case ImagePosition::imageAbove:
    case ImagePosition::imageBelow:
      size = {std::max(imageSize.width, titleSize.width), imageSize.height + titleSize.height};
      break;
    case ImagePosition::imageOnly: size = imageSize; break;
    case ImagePosition::imageOverlaps:
      size = {std::max(imageSize.width, titleSize.width), std::max(imageSize.height, titleSize.height)};
      break;
    case ImagePosition::noImage: size = titleSize; break;
  }
  if (isBordered()) size = {size.width + 2 * horizontalPadding, size.height + 2 * verticalPadding};
  return {std::ceil(size.width), std::ceil(size.height)};
}

Rect Button::imageRect() const {
  auto img = image();
  if (!img) return {};
  const Rect b = bounds();
  const Size s = img->size();
  // Side positions keep the image's own size and centre it vertically: in bounds 24 high starting
  // at 0, an image 16 high begins at 12 - 8 = 4. Other positions go through the scaling rule
  // below.
  switch (imagePosition_) {
    case ImagePosition::imageLeft:
    case ImagePosition::imageLeading: return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
    case ImagePosition::imageRight:
    case ImagePosition::imageTrailing: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
    default: break;
  }
  return scaledImageRect(s, b, imageScaling_);
}

void Button::draw(quartz::GraphicsContext& context, Rect) {
  const Rect b = bounds();
  if (isBordered()) {
    context.setFillColor(isHighlighted() ? quartz::Color::rgb255(200, 200, 200) : quartz::Color::white());
    quartz::Path bezel;
    bezel.addRoundedRect(b.insetBy(0.5, 0.5), 5, 5);
    context.fill(bezel);
  }
  auto img = (state() == ControlState::on && alternateImage_) ? alternateImage_ : image();
  if (img && imagePosition_ != ImagePosition::noImage) {
    // Only template images take the tint; others keep their own colours.
    if (img->isTemplate() && contentTintColor_) img = quartz::tinted(img, *contentTintColor_);
    context.drawImage(img, imageRect(), isEnabled() ? 1.0 : 0.5);
  }
  // The title is not painted in this method but left to the text layer, which is brought up to
  // date here.
  syncTextLayer();
}

}  // namespace vessora::appkit
