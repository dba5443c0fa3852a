/*
 * Builds the sign-in form and passes what the user does to the presenter behind output_. The
 * password field's enter handler, the button and a submitting fill all meet in handleLogin, which
 * hands over both texts; the presenter answers through setLoading and highlight. Entering a
 * superview tells the presenter that the form appeared, and it may call fill straight back. The
 * controls are created in setupViews, so the methods that use them need it to have run.
 */
#include "account/screens/login_view_form.h"

#include "account/screens/account_screen_style.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/queue.h"
#include "platform/system/bundle.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"
#include "ui/controls/text_fields/user_field_formatter.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {
// `key` is looked up through accountStyle::localized, so callers pass a string key and not the
// text to show. The link comes without a place: the caller adds it to a view and constrains or
// stacks it, and keeps the pointer, as a click is told apart by comparing addresses in
// hyperlinkTextFieldClicked.
std::shared_ptr<HyperlinkTextField> makeAccountLink(const std::string& key, quartz::Font font,
                                                    appkit::TextAlignment alignment, bool underline,
                                                    const std::shared_ptr<HyperlinkTextFieldDelegate>& delegate) {
  auto link = appkit::make<HyperlinkTextField>(appkit::Rect{}, std::move(font), alignment);
  link->setTranslatesAutoresizingMaskIntoConstraints(false);
  link->setHyperlinkDelegate(delegate);
  link->hoveredColor = accountStyle::linkHovered;
  link->setup(accountStyle::localized(key), underline, accountStyle::linkHovered, std::nullopt);
  return link;
}

LoginViewForm::LoginViewForm(std::shared_ptr<LoginViewFormOutput> output) : output_(std::move(output)) {}

void LoginViewForm::setUp() {
  // The host places the form by constraints. Left on, the translated frame would add constraints
  // of its own that could conflict with them.
  setTranslatesAutoresizingMaskIntoConstraints(false);
  View::setUp();
}

void LoginViewForm::setupViews() {
  userField_ = appkit::make<UnderlineTextField>();
  userField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  userField_->setPlaceholder(accountStyle::localized("form.login.username.placeholder"));
  userField_->setUsesSingleLineMode(true);
  userField_->setFormatter(std::make_shared<UserFieldFormatter>());
  addSubview(userField_);

  passwordField_ = appkit::make<UnderlineSecuredTextField>();
  passwordField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  passwordField_->setPlaceholder(accountStyle::localized("form.login.password.placeholder"));
  // The form owns the field and the field owns this handler, so a strong capture would be a cycle
  // that keeps both alive. The handler returns true even when the form is gone.
  passwordField_->enterHandler = [weak = std::weak_ptr(sharedAs<LoginViewForm>())] {
    if (auto self = weak.lock()) self->handleLogin();
    return true;
  };
  addSubview(passwordField_);
  // Tab in the name field leads to the password field.
  userField_->setNextKeyView(passwordField_);

  loginButton_ = appkit::make<FlatButton>();
  loginButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  loginButton_->setMomentary(true);
  loginButton_->setCornerRadius(accountStyle::buttonCornerRadius);
  loginButton_->setBackgroundNormalColor(accountStyle::loginNormal);
  loginButton_->setBackgroundHighlightColor(accountStyle::loginHighlight);
  loginButton_->setTitleNormalColor(quartz::Color::white());
  loginButton_->setFont(quartz::Font::namedOrSystem("Spartan-Bold", 14.0));
  loginButton_->setTitle(accountStyle::localized("form.login.connect.title"));
  // The button ends in the same handleLogin as the enter handler, so both ways of signing in
  // behave alike.
  loginButton_->setOnAction(appkit::weakAction(sharedAs<LoginViewForm>(), &LoginViewForm::handleLogin));
  loginButton_->animateColors(loginButton_->state());
  addSubview(loginButton_);

  const auto delegate = std::static_pointer_cast<HyperlinkTextFieldDelegate>(sharedAs<LoginViewForm>());
  const auto linkFont = quartz::Font::namedOrSystem("Spartan-Medium", 12.0);
  forgotPasswordHyperlink_ =
      makeAccountLink("form.login.forgot.title", linkFont, appkit::TextAlignment::left, false, delegate);
  addSubview(forgotPasswordHyperlink_);
  singUpHyperlink_ = makeAccountLink("form.login.signup.title", linkFont, appkit::TextAlignment::left, false, delegate);
  addSubview(singUpHyperlink_);

  verticalLine_ = appkit::make<appkit::View>();
  verticalLine_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The view needs its layer before a background colour can be set on it.
  verticalLine_->setWantsLayer(true);
  verticalLine_->layer()->setBackgroundColor(accountStyle::separator);
  addSubview(verticalLine_);
}

void LoginViewForm::setupConstraints() {
  // The fields' heights follow their widths, while the button's is fixed. In a form 300 wide the
  // fields are 260 wide and 0.13 * 260 = 33.8 high, so the button starts at 10 + 33.8 + 20 + 33.8
  // + 20 = 117.6 and the links at 117.6 + 39 + 15 = 171.6. Trailing offsets are negative because
  // they run inwards from the right edge. Nothing is tied to the bottom, so the content does not
  // set the form's height.
  appkit::LayoutConstraint::activate({
      userField_->topAnchor().equalTo(topAnchor(), 10),
      userField_->leadingAnchor().equalTo(leadingAnchor(), 20),
      userField_->trailingAnchor().equalTo(trailingAnchor(), -20),
      userField_->heightAnchor().equalTo(userField_->widthAnchor(), 0.13, 0),
      passwordField_->topAnchor().equalTo(userField_->bottomAnchor(), 20),
      passwordField_->leadingAnchor().equalTo(leadingAnchor(), 20),
      passwordField_->trailingAnchor().equalTo(trailingAnchor(), -20),
      passwordField_->heightAnchor().equalTo(passwordField_->widthAnchor(), 0.13, 0),
      loginButton_->topAnchor().equalTo(passwordField_->bottomAnchor(), 20),
      loginButton_->leadingAnchor().equalTo(leadingAnchor(), 20),
      loginButton_->trailingAnchor().equalTo(trailingAnchor(), -20),
      loginButton_->heightAnchor().equalToConstant(39),
      forgotPasswordHyperlink_->topAnchor().equalTo(loginButton_->bottomAnchor(), 15),
      forgotPasswordHyperlink_->leadingAnchor().equalTo(loginButton_->leadingAnchor()),
      verticalLine_->leadingAnchor().equalTo(forgotPasswordHyperlink_->trailingAnchor(), 6),
      verticalLine_->topAnchor().equalTo(loginButton_->bottomAnchor(), 15),
      verticalLine_->heightAnchor().equalTo(forgotPasswordHyperlink_->heightAnchor(), 0.8, 0),
      verticalLine_->widthAnchor().equalToConstant(1.5),
      singUpHyperlink_->topAnchor().equalTo(loginButton_->bottomAnchor(), 15),
      singUpHyperlink_->trailingAnchor().equalTo(loginButton_->trailingAnchor()),
  });
}

// Does nothing while the form is in no window.
void LoginViewForm::focusUserField() {
  if (auto w = window()) w->makeFirstResponder(userField_);
}

// The texts go out as typed; the presenter does the checking and trimming. Focus moves before
// output_->login because that call can disable both fields through setLoading before it returns,
// and a disabled field does not take the focus.
void LoginViewForm::handleLogin() {
  // Copies: focusing the other field may end the password's editing.
  const std::string username = userField_->stringValue();
  const std::string password = passwordField_->stringValue();
  focusUserField();
  output_->login(username, password);
}

// Starting a sign-in clears the underlines of the last error; ending one leaves them alone. The
// flag is set before the cursor rects are invalidated because resetCursorRects reads it when the
// window asks for them again.
void LoginViewForm::setLoading(bool loading) {
  isLoading_ = loading;
  if (loading) {
    userField_->setUnderlineColor(std::nullopt);
    passwordField_->setUnderlineColor(std::nullopt);
  }
  loginButton_->setEnabled(!loading);
  userField_->setEnabled(!loading);
  passwordField_->setEnabled(!loading);
  if (auto w = window()) w->invalidateCursorRectsForView(*this);
}

// Both fields are set on each call, so no error clears both underlines, and an error that marks
// one field clears the other.
void LoginViewForm::highlight(const std::optional<LoginFormError>& error) {
  const auto red = quartz::Color::systemRed();
  userField_->setUnderlineColor(error && error->marksUsername() ? std::optional(red) : std::nullopt);
  passwordField_->setUnderlineColor(error && error->marksPassword() ? std::optional(red) : std::nullopt);
}

// Without `submit` the texts are only filled in. With it, two non-empty texts sign in at once,
// while a missing one leaves the user to finish: fill("ann", "", true) shows the name and, a
// second later, puts the focus in the name field and brings the window forward.
void LoginViewForm::fill(const std::string& username, const std::string& password, bool submit) {
  userField_->setStringValue(username);
  passwordField_->setStringValue(password);
  if (!submit) return;
  if (!username.empty() && !password.empty()) {
    // A null responder leaves the focus with the window, so the password field has given it up
    // before handleLogin reads the text.
    if (auto w = window(); w && w->firstResponder() == passwordField_) w->makeFirstResponder(nullptr);
    handleLogin();
    return;
  }
  // The form may be closed within the second, so the delayed block holds it weakly and then does
  // nothing.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(1.0), [weak = std::weak_ptr(sharedAs<LoginViewForm>())] {
    auto self = weak.lock();
    if (!self) return;
    // Someone already typing in the password field (by hand, or a password
    // manager typing for them the moment the form shows) keeps it: the rest
    // of the password would go into the name field.
    if (!self->passwordField_->isEditing()) self->focusUserField();
    // The window comes forward even when the focus was left in the password field.
    bringWindowToFrontAfterDelay(self);
  });
}

// Links are recognised by address; a field that is neither of the two only moves the focus. The
// focus is moved first, while the form is still in place, as show asks for other content.
void LoginViewForm::hyperlinkTextFieldClicked(HyperlinkTextField& field) {
  focusUserField();
  if (&field == singUpHyperlink_.get()) {
    output_->show(LoginSubmoduleType::create());
  } else if (&field == forgotPasswordHyperlink_.get()) {
    output_->show(LoginSubmoduleType::restore());
  }
}

void LoginViewForm::resetCursorRects() {
  View::resetCursorRects();
  // The rect covers the whole bounds, so the cursor is the same over the disabled controls and the
  // space between them.
  if (isLoading_) addCursorRect(bounds(), appkit::Cursor::disappearingItem);
}

// This also runs on removal, when superview() is null and nothing is reported. Each new placement
// reports again, so the presenter has to cope with repeated calls.
void LoginViewForm::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  if (superview()) output_->formDidAppear();
}

// Runs before the change, so this->superview() is still the old parent. Only leaving a parent for
// none ends the busy state; a move straight to another parent keeps it.
void LoginViewForm::viewWillMoveToSuperview(const std::shared_ptr<appkit::View>& superview) {
  // A form taken away mid sign-in must not stay disabled if shown again.
  if (!superview && this->superview()) setLoading(false);
  View::viewWillMoveToSuperview(superview);
}

}  // namespace vessora
