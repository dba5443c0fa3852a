/*
 * Keeps the link text, underline and normal colour in members and applies them through showLink,
 * which setup and the hover handlers share. Layout renews the tracking area that hovering relies
 * on, and a click goes straight to the delegate without reaching the base class.
 */
#include "ui/controls/text_fields/hyperlink_text_field.h"

#include "ui/controls/text_fields/label_style.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

HyperlinkTextField::HyperlinkTextField(appkit::Rect frame, std::optional<quartz::Font> font,
                                       appkit::TextAlignment alignment)
    : TextField(frame), initialFont_(std::move(font)), initialAlignment_(alignment) {}

// Applies the font and alignment the constructor stored, after the shared label style; with no
// font given, the base class's font stays.
void HyperlinkTextField::setUp() {
  TextField::setUp();
  styleAsClickableLabel(*this);
  setAlignment(initialAlignment_);
  if (initialFont_) setFont(*initialFont_);
}

void HyperlinkTextField::setup(std::optional<std::string> link, std::optional<bool> underline,
                               std::optional<quartz::Color>, std::optional<quartz::Color> normalColor) {
  underline_ = underline;
  link_ = std::move(link);
  normalColor_ = normalColor;
  showLink(normalColor_);
}

// Without a colour this falls back to defaultLinkColor, so an unset hoveredColor shows that and
// not normalColor_.
void HyperlinkTextField::showLink(const std::optional<quartz::Color>& color) {
  setStringValue(link_.value_or(""));
  setTextColor(color.value_or(defaultLinkColor));
  setUnderlined(underline_.value_or(false));
}

void HyperlinkTextField::layout() {
  TextField::layout();
  replaceTrackingArea(*this, trackingArea_);
}

void HyperlinkTextField::resetCursorRects() {
  TextField::resetCursorRects();
  addCursorRect(bounds(), appkit::Cursor::pointingHand);
}

void HyperlinkTextField::mouseDown(const appkit::Event&) {
  if (auto d = hyperlinkDelegate()) d->hyperlinkTextFieldClicked(*this);
}

void HyperlinkTextField::mouseEntered(const appkit::Event& event) {
  TextField::mouseEntered(event);
  showLink(hoveredColor);
}

void HyperlinkTextField::mouseExited(const appkit::Event& event) {
  TextField::mouseExited(event);
  showLink(normalColor_);
}

}  // namespace vessora
