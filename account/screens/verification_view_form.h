#pragma once

#include <memory>
#include <string>

#include "account/screens/login_interfaces.h"
#include "platform/appkit/stack_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"

namespace vessora {

namespace system {
class UserDefaults;
}

class CustomerInteractorInput;
class EventComet;

class VerificationViewFormInput {
 public:
  virtual ~VerificationViewFormInput() = default;
  virtual void show(const std::string& email) = 0;
};

class VerificationViewFormOutput {
 public:
  virtual ~VerificationViewFormOutput() = default;
  virtual void sendVerification() = 0;
  virtual void changeEmail() = 0;
};

// Holds nothing and offers nothing: the screen's request is the customer
// module's.
class VerificationViewInteractorInput {
 public:
  virtual ~VerificationViewInteractorInput() = default;
};
class VerificationViewInteractor final : public VerificationViewInteractorInput {};

// Asks for the free account each time the screen is shown or the user asks
// again. Only an accepted request counts: the address is then recorded as
// "verifiedEmail" and shown; a refusal, including an answer whose
// "success" is false, shows the error message and records nothing. Each
// request's outcome is counted in `events`, when there are any.
class VerificationViewPresenter final : public VerificationViewFormOutput,
                                        public std::enable_shared_from_this<VerificationViewPresenter> {
 public:
  static constexpr const char* verifiedEmailKey = "verifiedEmail";

  VerificationViewPresenter(std::string email, std::shared_ptr<VerificationViewInteractorInput> interactor,
                            std::weak_ptr<CreateAccountViewPresenterOutput> output,
                            std::shared_ptr<CustomerInteractorInput> customer,
                            std::shared_ptr<system::UserDefaults> defaults, EventComet* events);

  void setViewInput(std::weak_ptr<VerificationViewFormInput> view) { viewInput_ = std::move(view); }
  const std::string& email() const { return email_; }

  void sendVerification() override;
  void changeEmail() override;
  void showError();

 private:
  const std::string email_;
  const std::shared_ptr<VerificationViewInteractorInput> interactor_;
  std::weak_ptr<CreateAccountViewPresenterOutput> output_;
  std::weak_ptr<VerificationViewFormInput> viewInput_;
  const std::shared_ptr<CustomerInteractorInput> customer_;
  const std::shared_ptr<system::UserDefaults> defaults_;
  EventComet* const events_;
};

// The verification screen: a title, the explanation with the address once
// the account was asked for, and the resend and change-address links.
class VerificationViewForm final : public appkit::View,
                                   public VerificationViewFormInput,
                                   public HyperlinkTextFieldDelegate {
 public:
  explicit VerificationViewForm(std::shared_ptr<VerificationViewFormOutput> output);

  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<appkit::TextView>& textView() const { return textView_; }
  const std::shared_ptr<appkit::StackView>& layoutStackView() const { return layoutStackView_; }
  const std::shared_ptr<HyperlinkTextField>& resendHyperlink() const { return resendHyperlink_; }
  const std::shared_ptr<HyperlinkTextField>& changeHyperlink() const { return changeHyperlink_; }

  void show(const std::string& email) override;
  void hyperlinkTextFieldClicked(HyperlinkTextField& field) override;
  void viewDidMoveToSuperview() override;

 protected:
  void setUp() override;

 private:
  void setup();
  void buildConstraints();

  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<appkit::TextView> textView_;
  std::shared_ptr<appkit::StackView> layoutStackView_;
  std::shared_ptr<HyperlinkTextField> resendHyperlink_;
  std::shared_ptr<HyperlinkTextField> changeHyperlink_;
  const std::shared_ptr<VerificationViewFormOutput> output_;
};

struct VerificationViewModuleBuilder {
  static std::shared_ptr<VerificationViewForm> build(const std::string& email,
                                                     std::weak_ptr<CreateAccountViewPresenterOutput> output,
                                                     std::shared_ptr<CustomerInteractorInput> customer,
                                                     std::shared_ptr<system::UserDefaults> defaults,
                                                     EventComet* events);
};

}  // namespace vessora
