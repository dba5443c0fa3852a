/*
 * Requests a free account for an email address and shows that address once the request is
 * accepted. The form starts the request itself on entering a superview, and its resend link
 * repeats it. On success the presenter saves the address and calls show; on failure it sends a
 * banner text to the output. The form owns the presenter, which holds the form and the output
 * weakly, so an answer that outlives the screen has nothing to update.
 */
#include "account/screens/verification_view_form.h"

#include "account/customer_interactor.h"
#include "account/screens/account_screen_style.h"
#include "account/screens/create_account_view_form.h"
#include "account/screens/login_view_form.h"
#include "foundation/logging/comet.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/window.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"

namespace vessora {
namespace {

// The API's answer "success": false is a refusal, whatever the body's shape.
struct Refused {
  std::string description() const { return "the free account was refused"; }
  friend bool operator==(const Refused&, const Refused&) = default;
};

}  // namespace

VerificationViewPresenter::VerificationViewPresenter(std::string email,
                                                     std::shared_ptr<VerificationViewInteractorInput> interactor,
                                                     std::weak_ptr<CreateAccountViewPresenterOutput> output,
                                                     std::shared_ptr<CustomerInteractorInput> customer,
                                                     std::shared_ptr<system::UserDefaults> defaults,
                                                     EventComet* events)
    : email_(std::move(email)),
      interactor_(std::move(interactor)),
      output_(std::move(output)),
      customer_(std::move(customer)),
      defaults_(std::move(defaults)),
      events_(events) {}

// There are two ways to fail: the call itself ends in an error, or it is answered with false.
// flatMap turns the second into an error as well, so both reach onFailure and are logged with the
// value false. For a refused address nothing is saved and the banner appears.
void VerificationViewPresenter::sendVerification() {
  auto created = customer_->create(email_)->flatMap([](bool accepted) {
    return accepted ? Future<bool>::withValue(true) : Future<bool>::withError(Error(Refused{}));
  });
  // Captures the log pointer and not the presenter, so the outcome is logged even after the
  // presenter is gone. The log must therefore outlive the request.
  created->observe([events = events_](const Result<bool>& result) {
    if (events) events->event("statistic.create", {{"Value", result.isSuccess()}}, std::nullopt);
  });
  std::weak_ptr<VerificationViewPresenter> weak = weak_from_this();
  created->onSuccess([weak](bool) {
    auto self = weak.lock();
    if (!self) return;
    // Saved only after acceptance, and even if the form has gone while the presenter is still
    // alive.
    self->defaults_->setString(verifiedEmailKey, self->email_);
    if (auto view = self->viewInput_.lock()) view->show(self->email_);
  });
  created->onFailure([weak](const Error&) {
    if (auto self = weak.lock()) self->showError();
  });
}

// Leads to the sign-up form, where another address can be entered; a request already under way is
// not cancelled.
void VerificationViewPresenter::changeEmail() {
  if (auto output = output_.lock()) output->show(LoginSubmoduleType::create());
}

void VerificationViewPresenter::showError() {
  if (auto output = output_.lock()) output->showError(accountStyle::localized("form.verification.error.undefined"));
}

VerificationViewForm::VerificationViewForm(std::shared_ptr<VerificationViewFormOutput> output)
    : output_(std::move(output)) {}

// The order matters: setup configures and fills the stack view, so it must exist by then, and the
// constraints come last because they can only join views that already share an ancestor.
void VerificationViewForm::setUp() {
  appkit::View::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  layoutStackView_ = appkit::make<appkit::StackView>();
  setup();
  buildConstraints();
}

void VerificationViewForm::setup() {
  titleField_ = makeAccountTitle("form.verification.title");
  addSubview(titleField_);

  // Stays empty until show is called, which happens when a request is accepted.
  textView_ = appkit::make<appkit::TextView>();
  textView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  textView_->setSelectable(false);
  textView_->setAlignment(appkit::TextAlignment::center);
  textView_->setMaximumNumberOfLines(5);
  addSubview(textView_);

  layoutStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  layoutStackView_->setOrientation(appkit::Orientation::horizontal);
  layoutStackView_->setSpacing(31);
  const auto delegate = std::static_pointer_cast<HyperlinkTextFieldDelegate>(sharedAs<VerificationViewForm>());
  const auto font = quartz::Font::namedOrSystem("Spartan-Regular", 14);
  resendHyperlink_ =
      makeAccountLink("form.verification.hyperlink.resend", font, appkit::TextAlignment::center, true, delegate);
  changeHyperlink_ =
      makeAccountLink("form.verification.hyperlink.change", font, appkit::TextAlignment::center, true, delegate);
  // As arranged subviews the links are placed side by side by the stack view, so buildConstraints
  // only has to place the stack.
  layoutStackView_->addArrangedSubview(resendHyperlink_);
  layoutStackView_->addArrangedSubview(changeHyperlink_);
  addSubview(layoutStackView_);
}

void VerificationViewForm::buildConstraints() {
  // Heights and gaps are fixed, so the link row starts 5 + 24 + 18 + 80 + 35 = 162 below the top
  // and ends at 186. Nothing is tied to the bottom edge.
  appkit::LayoutConstraint::activate({
      titleField_->topAnchor().equalTo(topAnchor(), 5),
      titleField_->leadingAnchor().equalTo(leadingAnchor()),
      titleField_->trailingAnchor().equalTo(trailingAnchor()),
      titleField_->heightAnchor().equalToConstant(24),
      textView_->topAnchor().equalTo(titleField_->bottomAnchor(), 18),
      textView_->leadingAnchor().equalTo(leadingAnchor()),
      textView_->trailingAnchor().equalTo(trailingAnchor()),
      textView_->heightAnchor().equalToConstant(80),
      // The two links sit together in the middle, whatever their lengths.
      layoutStackView_->topAnchor().equalTo(textView_->bottomAnchor(), 35),
      layoutStackView_->centerXAnchor().equalTo(centerXAnchor()),
      layoutStackView_->heightAnchor().equalToConstant(24),
  });
}

// Builds the explanation in the regular font, a blank line from the two line breaks, then the
// address in bold. The whole text is set anew, so a resend does not add the address a second time.
void VerificationViewForm::show(const std::string& email) {
  appkit::AttributedString shown;
  shown.runs.push_back({accountStyle::localized("form.verification.text"), quartz::Font::namedOrSystem("Spartan-Regular", 14),
                        accountStyle::explanation});
  shown.runs.push_back({"\n\n" + email, quartz::Font::namedOrSystem("Spartan-Bold", 14), accountStyle::explanation});
  textView_->setAttributedString(std::move(shown));
}

// The sender is compared by address with the two links; any other field is ignored.
void VerificationViewForm::hyperlinkTextFieldClicked(HyperlinkTextField& field) {
  if (&field == changeHyperlink_.get()) {
    output_->changeEmail();
  } else if (&field == resendHyperlink_.get()) {
    output_->sendVerification();
  }
}

// Also runs when the form is removed; superview() is then null and no request goes out. Each
// placement sends a new one, so putting the same form back asks for the account again.
void VerificationViewForm::viewDidMoveToSuperview() {
  appkit::View::viewDidMoveToSuperview();
  // The form has no text field to type in, so it takes the focus itself.
  if (auto w = window()) w->makeFirstResponder(sharedAs<appkit::Responder>());
  if (superview()) output_->sendVerification();
}

// The returned form keeps the presenter alive. The presenter must know the form before it is added
// to a view, since that starts the request whose success is shown through viewInput_.
std::shared_ptr<VerificationViewForm> VerificationViewModuleBuilder::build(
    const std::string& email, std::weak_ptr<CreateAccountViewPresenterOutput> output,
    std::shared_ptr<CustomerInteractorInput> customer, std::shared_ptr<system::UserDefaults> defaults,
    EventComet* events) {
  auto presenter = std::make_shared<VerificationViewPresenter>(email, std::make_shared<VerificationViewInteractor>(),
                                                               std::move(output), std::move(customer),
                                                               std::move(defaults), events);
  auto form = appkit::make<VerificationViewForm>(presenter);
  presenter->setViewInput(form);
  return form;
}

}  // namespace vessora
