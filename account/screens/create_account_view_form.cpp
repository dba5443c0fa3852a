/*
 * Builds the create-account screen and decides what its buttons and link do. The form passes the
 * typed text to its presenter, which checks it and then moves to the verification screen, opens
 * the premium cart or reports an error. The form owns the presenter, while the presenter holds the
 * form and its own output weakly, so no ownership cycle arises. Subviews are made in setUp, not in
 * the constructor, because their actions need a shared pointer to the form.
 */
#include "account/screens/create_account_view_form.h"

#include <algorithm>
#include <string_view>

#include "account/screens/account_screen_style.h"
#include "account/screens/login_view_form.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/underline_text_field.h"

namespace vessora {
namespace {

void styleButton(FlatButton& button, quartz::Color normal, quartz::Color highlighted, std::string_view title) {
  button.setTranslatesAutoresizingMaskIntoConstraints(false);
  button.setMomentary(true);
  button.setCornerRadius(accountStyle::buttonCornerRadius);
  button.setBackgroundNormalColor(normal);
  button.setBackgroundHighlightColor(highlighted);
  button.setTitleNormalColor(quartz::Color::white());
  button.setFont(quartz::Font::namedOrSystem("Spartan-Bold", 14));
  button.setTitle(accountStyle::localized(title));
  // Comes last, so that the colours set above are applied for the state the button is in now.
  button.animateColors(button.state());
}

}  // namespace

std::shared_ptr<appkit::TextField> makeAccountTitle(const std::string& key) {
  auto title = appkit::make<appkit::TextField>();
  title->setTranslatesAutoresizingMaskIntoConstraints(false);
  title->setBezeled(false);
  title->setDrawsBackground(false);
  title->setEditable(false);
  title->setSelectable(false);
  title->setFocusRingType(appkit::FocusRingType::none);
  // Zero sets no limit on the number of lines, as in AppKit.
  title->setMaximumNumberOfLines(0);
  title->setAlignment(appkit::TextAlignment::center);
  title->setTextColor(quartz::Color::white());
  title->setFont(quartz::Font::namedOrSystem("Spartan-Light", 18));
  title->setStringValue(accountStyle::localized(key));
  return title;
}

CreateAccountViewPresenter::CreateAccountViewPresenter(std::weak_ptr<CreateAccountViewPresenterOutput> output,
                                                       AccountScreenSettings pages, Navigator navigator)
    : output_(std::move(output)), pages_(std::move(pages)), navigator_(std::move(navigator)) {}

// The whole text as "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}", read in
// one pass: neither side's characters include "@", so there is exactly one,
// and the letters after the domain's last dot are the top-level part. A
// regular-expression engine recurses per character here and overflows the
// stack on a long paste.
bool CreateAccountViewPresenter::isValidEmail(const std::string& text) {
  // Comes first to bound the scans below: 254 characters are still read, 255 are not.
  if (text.size() > maximumEmailLength) return false;
  // Plain ASCII ranges, because std::isalpha depends on the locale and is undefined for negative
  // char values, which UTF-8 text can hold.
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto isLetterOrDigit = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); };
  const auto at = text.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string_view local(text.data(), at), domain = std::string_view(text).substr(at + 1);
  const auto localOK = std::all_of(local.begin(), local.end(), [&](char c) {
    return isLetterOrDigit(c) || std::string_view("._%+-").find(c) != std::string_view::npos;
  });
  const auto domainOK = std::all_of(domain.begin(), domain.end(),
                                    [&](char c) { return isLetterOrDigit(c) || c == '.' || c == '-'; });
  if (!localOK || !domainOK) return false;
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto topLevel = domain.substr(dot + 1);
  return topLevel.size() >= 2 && topLevel.size() <= 64 && std::all_of(topLevel.begin(), topLevel.end(), isLetter);
}

void CreateAccountViewPresenter::create(const std::string& email) {
  if (email.empty() || !isValidEmail(email)) return showError();
  // The address travels inside the submodule value. If the output is gone, the click has no
  // effect.
  if (auto output = output_.lock()) output->show(LoginSubmoduleType::verification(email));
}

void CreateAccountViewPresenter::createPremium(const std::string& email) {
  if (email.empty() || !isValidEmail(email)) return showError();
  // Parsed before the old error is cleared, so an address that gives no usable URL ends in a
  // message, not in a silent click.
  const auto address = net::URL::parse(pages_.premiumCartURL(email));
  if (!address) return showError();
  // Takes down an error from an earlier try, since this screen stays open behind the cart;
  // create() needs no such step, as it moves on to another screen.
  if (auto output = output_.lock()) output->showError(std::nullopt);
  navigator_.navigate(Route::navigate(address->string()));
}

void CreateAccountViewPresenter::showError() {
  // One message serves an empty field, a malformed address and an unusable cart URL alike.
  if (auto output = output_.lock()) output->showError(accountStyle::localized("form.create.error.empty"));
}

void CreateAccountViewPresenter::showSignIn() {
  if (auto output = output_.lock()) output->show(LoginSubmoduleType::authorize());
}

CreateAccountViewForm::CreateAccountViewForm(std::shared_ptr<CreateAccountViewFormOutput> output)
    : output_(std::move(output)) {}

void CreateAccountViewForm::setUp() {
  appkit::View::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  // The order matters: buildConstraints uses the views setup() creates, and they must already
  // share this view as ancestor when the constraints are activated.
  setup();
  buildConstraints();
}

void CreateAccountViewForm::setup() {
  titleField_ = makeAccountTitle("form.create.title");
  addSubview(titleField_);

  emailField_ = appkit::make<UnderlineTextField>();
  emailField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  emailField_->setPlaceholder(accountStyle::localized("form.create.email.placeholder"));
  addSubview(emailField_);

  createPremiumButton_ = appkit::make<FlatButton>();
  styleButton(*createPremiumButton_, accountStyle::premiumNormal, accountStyle::premiumHighlight,
              "form.createPremium.button.title");
  // The form owns the button, so an action holding the form strongly would keep both alive for
  // good.
  createPremiumButton_->setOnAction(
      appkit::weakAction(sharedAs<CreateAccountViewForm>(), [](CreateAccountViewForm& self) { self.send(true); }));
  addSubview(createPremiumButton_);

  createFreeButton_ = appkit::make<FlatButton>();
  styleButton(*createFreeButton_, accountStyle::freeNormal, accountStyle::freeHighlight, "form.createFree.button.title");
  createFreeButton_->setOnAction(
      appkit::weakAction(sharedAs<CreateAccountViewForm>(), [](CreateAccountViewForm& self) { self.send(false); }));
  addSubview(createFreeButton_);

  // The form is the link's delegate, so a click comes back through hyperlinkTextFieldClicked.
  loginHyperlink_ = makeAccountLink("form.create.hyperlink.text", quartz::Font::namedOrSystem("Spartan-Regular", 12),
                                    appkit::TextAlignment::left, false,
                                    std::static_pointer_cast<HyperlinkTextFieldDelegate>(
                                        sharedAs<CreateAccountViewForm>()));
  addSubview(loginHyperlink_);
}

void CreateAccountViewForm::buildConstraints() {
  // A chain from the top: title 5 to 29, e-mail 54 to 84, premium 94 to 133, free 143 to 182, link
  // from 194. Nothing ties the last view to the bottom, so the form's height has to come from its
  // container.
  std::vector<appkit::ConstraintPtr> constraints{
      titleField_->topAnchor().equalTo(topAnchor(), 5),
      titleField_->heightAnchor().equalToConstant(24),
      emailField_->topAnchor().equalTo(titleField_->bottomAnchor(), 25),
      emailField_->heightAnchor().equalToConstant(30),
      createPremiumButton_->topAnchor().equalTo(emailField_->bottomAnchor(), 10),
      createPremiumButton_->heightAnchor().equalToConstant(39),
      createFreeButton_->topAnchor().equalTo(createPremiumButton_->bottomAnchor(), 10),
      createFreeButton_->heightAnchor().equalToConstant(39),
      loginHyperlink_->topAnchor().equalTo(createFreeButton_->bottomAnchor(), 12),
      loginHyperlink_->centerXAnchor().equalTo(centerXAnchor()),
  };
  for (const std::shared_ptr<appkit::View>& view : std::initializer_list<std::shared_ptr<appkit::View>>{
           titleField_, emailField_, createPremiumButton_, createFreeButton_}) {
    constraints.push_back(view->leadingAnchor().equalTo(leadingAnchor(), 26));
    // Negative because it is measured from the trailing edge inwards: a form 300 wide leaves 300 -
    // 52 = 248 for these views. The link is not in the list, as it is centred.
    constraints.push_back(view->trailingAnchor().equalTo(trailingAnchor(), -26));
  }
  appkit::LayoutConstraint::activate(constraints);
}

void CreateAccountViewForm::send(bool premium) {
  // Covers a call made before setUp has created the field.
  if (!emailField_) return output_->showError();
  // As typed: an address with blanks around it is refused, not repaired.
  const std::string email = emailField_->stringValue();
  premium ? output_->createPremium(email) : output_->create(email);
}

void CreateAccountViewForm::hyperlinkTextFieldClicked(HyperlinkTextField& field) {
  // Matched by identity; a click from another field is ignored.
  if (&field == loginHyperlink_.get()) output_->showSignIn();
}

void CreateAccountViewForm::viewDidMoveToSuperview() {
  appkit::View::viewDidMoveToSuperview();
  // This also runs on removal, when there is no superview and focus must not be taken. The form
  // itself gets the focus, not the e-mail field.
  if (auto w = window(); w && superview()) w->makeFirstResponder(sharedAs<appkit::Responder>());
}

std::shared_ptr<CreateAccountViewForm> CreateAccountViewModuleBuilder::build(
    std::weak_ptr<CreateAccountViewPresenterOutput> output, AccountScreenSettings pages, Navigator navigator) {
  // The form takes its presenter in the constructor, so the presenter is made first and learns of
  // its view afterwards. The caller must keep both the returned form and the output alive, as the
  // presenter owns neither.
  auto presenter =
      std::make_shared<CreateAccountViewPresenter>(std::move(output), std::move(pages), std::move(navigator));
  auto form = appkit::make<CreateAccountViewForm>(presenter);
  presenter->setViewInput(form);
  return form;
}

}  // namespace vessora
