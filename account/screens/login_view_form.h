#pragma once

#include <memory>

#include "account/screens/login_view_presenter.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"
#include "ui/controls/views/view.h"

namespace vessora {

class FlatButton;
class UnderlineSecuredTextField;
class UnderlineTextField;

// The sign-in form: user name, password, the login button, and the
// forgot-password and sign-up links. While a sign-in runs the controls are
// off and the whole form shows the busy cursor.
class LoginViewForm final : public View, public LoginViewFormInput, public HyperlinkTextFieldDelegate {
 public:
  explicit LoginViewForm(std::shared_ptr<LoginViewFormOutput> output);

  const std::shared_ptr<LoginViewFormOutput>& output() const { return output_; }
  bool isLoading() const { return isLoading_; }
  const std::shared_ptr<UnderlineTextField>& userField() const { return userField_; }
  const std::shared_ptr<UnderlineSecuredTextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<FlatButton>& loginButton() const { return loginButton_; }
  const std::shared_ptr<HyperlinkTextField>& forgotPasswordHyperlink() const { return forgotPasswordHyperlink_; }
  const std::shared_ptr<HyperlinkTextField>& singUpHyperlink() const { return singUpHyperlink_; }
  const std::shared_ptr<appkit::View>& verticalLine() const { return verticalLine_; }

  void handleLogin();

  void setLoading(bool loading) override;
  void highlight(const std::optional<LoginFormError>& error) override;
  void fill(const std::string& username, const std::string& password, bool submit) override;

  void hyperlinkTextFieldClicked(HyperlinkTextField& field) override;
  void resetCursorRects() override;
  void viewDidMoveToSuperview() override;
  void viewWillMoveToSuperview(const std::shared_ptr<appkit::View>& superview) override;

 protected:
  void setUp() override;
  void setupViews() override;
  void setupConstraints() override;

 private:
  void focusUserField();

  const std::shared_ptr<LoginViewFormOutput> output_;
  bool isLoading_ = false;
  std::shared_ptr<UnderlineTextField> userField_;
  std::shared_ptr<UnderlineSecuredTextField> passwordField_;
  std::shared_ptr<FlatButton> loginButton_;
  std::shared_ptr<HyperlinkTextField> forgotPasswordHyperlink_;
  std::shared_ptr<HyperlinkTextField> singUpHyperlink_;
  std::shared_ptr<appkit::View> verticalLine_;
};

// A link of the account screens: the given text in the given font, green
// under the pointer, the form its delegate.
std::shared_ptr<HyperlinkTextField> makeAccountLink(const std::string& key, quartz::Font font,
                                                    appkit::TextAlignment alignment, bool underline,
                                                    const std::shared_ptr<HyperlinkTextFieldDelegate>& delegate);

}  // namespace vessora
