#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "account/screens/account_screen_settings.h"
#include "account/screens/login_interfaces.h"
#include "platform/appkit/text_field.h"
#include "ui/routes/navigator.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"

namespace vessora {

class FlatButton;
class UnderlineTextField;

class CreateAccountViewFormInput {
 public:
  virtual ~CreateAccountViewFormInput() = default;
};

class CreateAccountViewFormOutput {
 public:
  virtual ~CreateAccountViewFormOutput() = default;
  virtual void create(const std::string& email) = 0;
  virtual void createPremium(const std::string& email) = 0;
  virtual void showError() = 0;
  virtual void showSignIn() = 0;
};

// Checks the address as typed (nothing is trimmed) and either moves on to
// the verification screen, which creates the free account, or opens the
// premium cart with the address filled in. Makes no request itself.
class CreateAccountViewPresenter final : public CreateAccountViewFormOutput {
 public:
  // The premium cart opens through `navigator`.
  CreateAccountViewPresenter(std::weak_ptr<CreateAccountViewPresenterOutput> output, AccountScreenSettings pages,
                             Navigator navigator);

  // The longest address mail can carry; a longer text is refused unread.
  static constexpr std::size_t maximumEmailLength = 254;

  // The whole text must be one address.
  static bool isValidEmail(const std::string& text);

  void setViewInput(std::weak_ptr<CreateAccountViewFormInput> view) { viewInput_ = std::move(view); }

  void create(const std::string& email) override;
  void createPremium(const std::string& email) override;
  void showError() override;
  void showSignIn() override;

 private:
  std::weak_ptr<CreateAccountViewPresenterOutput> output_;
  std::weak_ptr<CreateAccountViewFormInput> viewInput_;
  const AccountScreenSettings pages_;
  const Navigator navigator_;
};

// The create-account screen: a title, the e-mail field, the premium and
// free buttons and the link back to sign-in.
class CreateAccountViewForm final : public appkit::View,
                                    public CreateAccountViewFormInput,
                                    public HyperlinkTextFieldDelegate {
 public:
  explicit CreateAccountViewForm(std::shared_ptr<CreateAccountViewFormOutput> output);

  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<UnderlineTextField>& emailField() const { return emailField_; }
  const std::shared_ptr<FlatButton>& createFreeButton() const { return createFreeButton_; }
  const std::shared_ptr<FlatButton>& createPremiumButton() const { return createPremiumButton_; }
  const std::shared_ptr<HyperlinkTextField>& loginHyperlink() const { return loginHyperlink_; }

  void hyperlinkTextFieldClicked(HyperlinkTextField& field) override;
  void viewDidMoveToSuperview() override;

 protected:
  void setUp() override;

 private:
  void setup();
  void buildConstraints();
  void send(bool premium);

  const std::shared_ptr<CreateAccountViewFormOutput> output_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<UnderlineTextField> emailField_;
  std::shared_ptr<FlatButton> createFreeButton_;
  std::shared_ptr<FlatButton> createPremiumButton_;
  std::shared_ptr<HyperlinkTextField> loginHyperlink_;
};

// A title of the account screens: white, centred, on no background.
std::shared_ptr<appkit::TextField> makeAccountTitle(const std::string& key);

struct CreateAccountViewModuleBuilder {
  static std::shared_ptr<CreateAccountViewForm> build(std::weak_ptr<CreateAccountViewPresenterOutput> output,
                                                      AccountScreenSettings pages, Navigator navigator);
};

}  // namespace vessora
