/*
 * Makes a label react to the pointer: hovering changes the text colour while a delegate exists,
 * and a press is reported if the hand cursor is on as well.
 */
#include "ui/controls/text_fields/advanced_text_field.h"

#include "platform/appkit/window.h"
#include "ui/controls/text_fields/label_style.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

AdvancedTextField::AdvancedTextField(appkit::Rect frame) : TextField(frame) {}

void AdvancedTextField::setUp() {
  TextField::setUp();
  styleAsClickableLabel(*this);
}

void AdvancedTextField::setFrame(appkit::Rect frame) {
  TextField::setFrame(frame);
  replaceTrackingArea(*this, trackingArea_);
}

void AdvancedTextField::setUseHandCursor(bool use) {
  useHandCursor_ = use;
  // The window keeps the old cursor rectangles until they are invalidated; resetCursorRects then
  // reads the new flag.
  if (auto w = window()) w->invalidateCursorRectsForView(*this);
}

void AdvancedTextField::resetCursorRects() {
  TextField::resetCursorRects();
  if (useHandCursor_) addCursorRect(bounds(), appkit::Cursor::pointingHand);
}

void AdvancedTextField::mouseDown(const appkit::Event&) {
  // The local shared pointer keeps the delegate alive until its callback returns.
  auto d = advancedDelegate();
  if (useHandCursor_ && d) d->textFieldClicked(*this);
}

void AdvancedTextField::mouseEntered(const appkit::Event& event) {
  TextField::mouseEntered(event);
  if (advancedDelegate()) setTextColor(quartz::Color::white());
}

void AdvancedTextField::mouseExited(const appkit::Event& event) {
  TextField::mouseExited(event);
  if (advancedDelegate()) setTextColor(normalTextColor);
}

}  // namespace vessora
