/*
 * Takes a sign-in from the form to the interactor and brings the outcome back to the form, the
 * output and the event log. The form owns the presenter, which holds the form and the output
 * weakly, so late answers check that each is still there. setViewInput must come before the form
 * is shown, because formDidAppear and login do nothing visible without it.
 */
#include "account/screens/login_view_presenter.h"

#include "account/login_interactor_error.h"
#include "account/login_view_interactor.h"
#include "account/screens/login_view_form.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/support/trimmed.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

LoginViewPresenter::LoginViewPresenter(std::shared_ptr<LoginViewInteractorInput> interactor, LoginSubmoduleType type,
                                       std::weak_ptr<LoginViewPresenterOutput> output, EventComet* events)
    : interactor_(std::move(interactor)), output_(std::move(output)), type_(std::move(type)), events_(events) {}

void LoginViewPresenter::logLogin(bool succeeded) {
  if (events_) events_->event("statistic.login", {{"Value", succeeded}}, std::nullopt);
}

// Returns a reference to one flag shared by the whole process, so a caller can write it as well as
// read it; formDidAppear clears it that way.
bool& LoginViewPresenter::autoRestorePending() {
  static bool pending = true;
  return pending;
}

// A manual form is filled each time it appears and leaves the restore flag as it was. A plain form
// restores only if the flag is still set, so a second plain form in the same process stays blank.
void LoginViewPresenter::formDidAppear() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (type_.kind == LoginSubmoduleType::Kind::authorizeManual) {
    if (auto form = viewInput_.lock()) form->fill(type_.username, type_.password, type_.submit);
    return;
  }
  if (type_.kind != LoginSubmoduleType::Kind::authorize || !autoRestorePending()) return;
  // Cleared before the request, so a form that appears while the answer is pending does not start
  // a second restore.
  autoRestorePending() = false;
  interactor_->restoreCredentials([weak = weak_from_this()](std::optional<std::string> user,
                                                            std::optional<std::string> password) {
    auto self = weak.lock();
    auto form = self ? self->viewInput_.lock() : nullptr;
    // A missing item becomes an empty text. As `submit` is true, the form signs in only when both
    // are there and otherwise just takes the focus.
    if (form) form->fill(user.value_or(""), password.value_or(""), true);
  });
}

void LoginViewPresenter::login(const std::string& username, const std::string& password) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto form = viewInput_.lock();
  if (!form) return;
  // Emptiness is judged on what was typed: a name of blanks goes through
  // and is sent empty, as the server then refuses it.
  std::optional<LoginFormError> missing;
  if (username.empty() && password.empty()) {
    missing = LoginFormError::of(LoginFormError::Kind::requirePasswordAndUsername);
  } else if (username.empty()) {
    missing = LoginFormError::of(LoginFormError::Kind::requireUsername);
  } else if (password.empty()) {
    missing = LoginFormError::of(LoginFormError::Kind::requirePassword);
  }
  // A missing text ends here: the interactor is not called, the form does not become busy and no
  // outcome is logged.
  if (missing) {
    form->highlight(missing);
    showError(missing);
    return;
  }
  // Busy before the call, so an answer that comes at once is not followed by a late
  // setLoading(true) that nothing would undo.
  form->setLoading(true);
  // The password is trimmed like the name: " abc " is sent as "abc".
  auto signedIn = interactor_->login(trimmingWhitespaceAndNewlines(username), trimmingWhitespaceAndNewlines(password));
  std::weak_ptr<LoginViewPresenter> weak = weak_from_this();
  signedIn->onSuccess([weak](const std::string&) {
    auto self = weak.lock();
    if (auto form = self ? self->viewInput_.lock() : nullptr) form->setLoading(false);
  });
  signedIn->onSuccess([weak](const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    // Logged even when the output is already gone.
    self->logLogin(true);
    if (auto output = self->output_.lock()) output->loginSucceeded(self->type_);
  });
  signedIn->onFailure([weak](const Error& error) {
    if (auto self = weak.lock()) self->loginFailed(error);
  });
}

void LoginViewPresenter::show(const LoginSubmoduleType& type) {
  if (auto output = output_.lock()) output->show(type);
}

// An error that is not a LoginInteractorError is shown as the undefined kind. The log entry and
// the banner do not depend on the form still being there.
void LoginViewPresenter::loginFailed(const Error& error) {
  logLogin(false);
  const auto* cause = error.as<LoginInteractorError>();
  const auto shown = cause ? LoginFormError::from(*cause) : LoginFormError::of(LoginFormError::Kind::undefined);
  if (auto form = viewInput_.lock()) {
    form->setLoading(false);
    form->highlight(shown);
  }
  showError(shown);
}

void LoginViewPresenter::showError(const std::optional<LoginFormError>& error) {
  auto output = output_.lock();
  if (!output) return;
  output->showError(error ? std::optional(error->bannerText()) : std::nullopt);
}

// The returned form is the presenter's only lasting owner here, so the caller need keep just the
// form. The link back is set afterwards and is weak, as a strong one would be a cycle. `logger`
// serves both the interactor and the presenter.
std::shared_ptr<LoginViewForm> LoginViewModuleBuilder::build(const LoginSubmoduleType& type,
                                                             std::weak_ptr<LoginViewPresenterOutput> output,
                                                             std::shared_ptr<KeychainStorage> keychain,
                                                             std::shared_ptr<NetworkRouter> router,
                                                             std::string apiKey, std::shared_ptr<Session> session,
                                                             CometLogger* logger) {
  auto interactor = std::make_shared<LoginViewInteractor>(std::move(keychain), std::move(router), std::move(apiKey),
                                                          std::move(session), logger);
  auto presenter = std::make_shared<LoginViewPresenter>(std::move(interactor), type, std::move(output), logger);
  auto form = appkit::make<LoginViewForm>(presenter);
  presenter->setViewInput(form);
  return form;
}

}  // namespace vessora
