#pragma once

#include <memory>

#include "platform/appkit/text_field.h"
#include "ui/controls/text_fields/password_visibility_button.h"

namespace vessora {

// A secure field whose text the user may reveal with an eye inside its
// right edge. Revealing swaps the cell for a plain one that keeps the text
// and the look; moving into a window always hides the text again.
class PasswordTextField : public appkit::SecureTextField {
 public:
  explicit PasswordTextField(appkit::Rect frame = {}) : SecureTextField(frame) {}

  bool displayToggleButton() const { return displayToggleButton_; }
  void setDisplayToggleButton(bool display);
  bool allowShowPassword() const { return allowShowPassword_; }
  void setAllowShowPassword(bool allow);
  bool passwordIsVisible() const { return passwordIsVisible_; }
  void setPasswordIsVisible(bool visible);
  const std::shared_ptr<PasswordVisibilityButton>& visibilityButton() const { return visibilityButton_; }

  void updateCell();
  void configureVisibilityButton();

 protected:
  void setUp() override;
  void viewDidMoveToWindow() override;

 private:
  void resetForShowing();

  bool displayToggleButton_ = true;
  bool allowShowPassword_ = true;
  bool passwordIsVisible_ = false;
  std::shared_ptr<PasswordVisibilityButton> visibilityButton_;
};

}  // namespace vessora
