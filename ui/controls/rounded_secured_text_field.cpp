/*
 * Puts the shared rounded look on a secure field and makes the field its own delegate, so text
 * changes and editor commands come back to the methods here.
 */
#include "ui/controls/rounded_secured_text_field.h"

#include "ui/controls/rounded_field_box.h"
#include "ui/controls/text_field_chrome.h"

namespace vessora {

void RoundedSecuredTextField::setUp() {
  SecureTextField::setUp();
  rounded_field::style(*this, fontSize);
  setDelegate(std::static_pointer_cast<appkit::TextFieldDelegate>(sharedAs<RoundedSecuredTextField>()));
}

void RoundedSecuredTextField::viewDidMoveToWindow() {
  SecureTextField::viewDidMoveToWindow();
  styleSharedFieldEditor(*this, rounded_field::textColor, false);
}

void RoundedSecuredTextField::draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) {
  // The box goes first: drawn after the base, it would cover the text.
  rounded_field::drawBox(*this, context);
  SecureTextField::draw(context, dirtyRect);
}

void RoundedSecuredTextField::controlTextDidChange(appkit::TextField&) { rounded_field::clearErrorBorder(*this); }

// The answer tells the editor whether the command was dealt with here.
bool RoundedSecuredTextField::doCommand(appkit::TextField&, std::string_view command) {
  return answerEditorCommand(enterHandler, command);
}

}  // namespace vessora
