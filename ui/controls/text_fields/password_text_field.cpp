/*
 * Switches a password field between bullets and readable text by replacing its whole cell, and
 * builds the eye button that drives the switch. Each setter stores its flag first and then calls
 * updateCell or configureVisibilityButton, which read the flags to choose the cell and to decide
 * whether there is an eye. The eye reports back through setPasswordIsVisible, but that method
 * leaves the eye's own state alone.
 */
#include "ui/controls/text_fields/password_text_field.h"

#include "platform/appkit/field_editor.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "ui/controls/text_fields/password_cells.h"

namespace vessora {

void PasswordTextField::setUp() {
  SecureTextField::setUp();
  resetForShowing();
}

void PasswordTextField::viewDidMoveToWindow() {
  SecureTextField::viewDidMoveToWindow();
  resetForShowing();
}

void PasswordTextField::resetForShowing() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setPasswordIsVisible(false);
  configureVisibilityButton();
  updateCell();
}

void PasswordTextField::setDisplayToggleButton(bool display) {
  displayToggleButton_ = display;
  updateCell();
}

void PasswordTextField::setAllowShowPassword(bool allow) {
  allowShowPassword_ = allow;
  setPasswordIsVisible(false);
  configureVisibilityButton();
}

void PasswordTextField::setPasswordIsVisible(bool visible) {
  passwordIsVisible_ = visible;
  updateCell();
}

// The text is read before any edit is aborted and set again on the new cell. With the eye shown,
// the cell leaves room for it; with the eye wanted but revealing not allowed, the cell shows
// bullets even if passwordIsVisible_ is true; without the eye, passwordIsVisible_ alone decides.
void PasswordTextField::updateCell() {
  auto old = cell();
  const std::string text = old ? old->stringValue() : std::string();
  if (isEditing()) abortEditing();
  if (!old) return;
  std::shared_ptr<appkit::Cell> replacement;
  if (displayToggleButton_ && allowShowPassword_) {
    replacement = passwordIsVisible_ ? std::shared_ptr<appkit::Cell>(appkit::make<PlainTextFieldCell>())
                                     : appkit::make<PasswordTextFieldCell>();
  } else if (displayToggleButton_) {
    replacement = appkit::make<appkit::SecureTextFieldCell>();
  } else {
    replacement = passwordIsVisible_ ? appkit::make<appkit::Cell>()
                                     : std::shared_ptr<appkit::Cell>(appkit::make<appkit::SecureTextFieldCell>());
  }
  // The look and the flags go over with the text; the selection does not.
  replacement->copyValuesFrom(*old);
  replacement->setStringValue(text);
  setCell(replacement);
  if (visibilityButton_) visibilityButton_->setNeedsLayout(true);
}

void PasswordTextField::configureVisibilityButton() {
  // The old eye goes first, so repeated calls leave one at most.
  if (visibilityButton_) visibilityButton_->removeFromSuperview();
  visibilityButton_.reset();
  if (!allowShowPassword_ || !displayToggleButton_) return;
  visibilityButton_ = appkit::make<PasswordVisibilityButton>(appkit::Rect{0, 0, 16, 16});
  // The field owns the eye, so an action that owned the field would keep both alive.
  visibilityButton_->setOnAction(
      appkit::weakAction(sharedAs<PasswordTextField>(), [](PasswordTextField& self, appkit::Control& sender) {
        self.setPasswordIsVisible(static_cast<appkit::Button&>(sender).state() == appkit::ControlState::on);
      }));
  addSubview(visibilityButton_);
  // These override the 16-point starting frame: in a field 30 high the eye is 24 square.
  appkit::LayoutConstraint::activate({
      visibilityButton_->centerYAnchor().equalTo(centerYAnchor()),
      visibilityButton_->trailingAnchor().equalTo(trailingAnchor(), -2),
      visibilityButton_->widthAnchor().equalTo(visibilityButton_->heightAnchor(), 1.0, 0),
      visibilityButton_->heightAnchor().equalTo(heightAnchor(), 0.8, 0),
  });
  visibilityButton_->setNeedsLayout(true);
}

}  // namespace vessora
