/*
 * Decides what the sign-in window shows and where the user goes next. The builder joins presenter
 * and controller; once the view loads, viewDidLoad does the clearing its route needs and apply
 * maps the route to a content type. show passes that type to the window, which calls back through
 * its creator into makeSubmoduleView for the view itself. The forms then use the same show and
 * showError to switch content, and loginSucceeded to leave for the main screen.
 */
#include "account/screens/login_presenter.h"

#include "account/screens/create_account_view_form.h"
#include "account/screens/login_controller.h"
#include "account/screens/login_view_form.h"
#include "account/screens/stored_credentials.h"
#include "account/screens/verification_view_form.h"
#include "account/session.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/net/url.h"
#include "ui/controls/views/image_view.h"

namespace vessora {

using LoginKind = Route::Login::Kind;

std::shared_ptr<LoginPresenter> LoginPresenter::make(const std::shared_ptr<LoginModuleOutput>& output,
                                                     std::optional<Route::Login> loginType) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto presenter = std::make_shared<LoginPresenter>(Private{}, output, std::move(loginType));
  // Done after construction because weak_from_this is still empty inside the constructor.
  presenter->followDockedSetting();
  return presenter;
}

// Session and parts are copied here, so they stay usable after the output is gone; a null output
// leaves them empty.
LoginPresenter::LoginPresenter(Private, const std::shared_ptr<LoginModuleOutput>& output,
                               std::optional<Route::Login> loginType)
    : output_(output),
      session_(output ? output->session() : nullptr),
      parts_(output ? output->parts() : LoginModuleParts{}),
      loginType_(std::move(loginType)) {}

void LoginPresenter::followDockedSetting() {
  if (!parts_.settings) return;
  // Settings may be stored on any thread; the window is the main queue's.
  parts_.settings->isDockedEmitter.subscribe([weak = weak_from_this()](bool docked) {
    if (weak.expired()) return false;
    // The presenter or its window may go before this block runs, so both are looked up again
    // inside it.
    dispatch::onMainQueue([weak, docked] {
      auto self = weak.lock();
      auto view = self ? self->viewInput_.lock() : nullptr;
      if (auto background = view ? view->backgroundView() : nullptr) background->isDocked = docked;
    });
    return true;
  });
}

void LoginPresenter::viewDidLoad() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto view = viewInput_.lock()) {
    const auto settings = parts_.settings ? parts_.settings->settings() : nullptr;
    // Docked is the default both without a settings object and when it holds no settings yet.
    if (auto background = view->backgroundView()) background->isDocked = settings ? settings->isDocked() : true;
  }
  // Without a route the window stays at its frame, with no form below the logo.
  if (!loginType_) return apply(std::nullopt);
  switch (loginType_->kind()) {
    case LoginKind::refresh:
      // The server no longer takes the token: the person signs in again,
      // and finds the tunnel they had still up. Nobody signed out.
      if (session_) session_->expire();
      // apply stores authorize in place of refresh, so a later load would not expire the session
      // again.
      return apply(Route::Login(LoginKind::authorize));
    case LoginKind::clear:
      clearSession();
      clearStoredCredentials(parts_.logger);
      return apply(*loginType_);
    // The coordinator reset the session, tunnel and credentials before it
    // showed the window.
    case LoginKind::authenticate: return apply(*loginType_);
    // As opening routes these all lead to the plain form, restore included; the password-reset
    // page is opened by show.
    case LoginKind::authorize:
    case LoginKind::restore:
    case LoginKind::signout:
    case LoginKind::signoutPrefill: return apply(Route::Login(LoginKind::authorize));
  }
}

void LoginPresenter::clearSession() {
  if (!session_) return;
  // A tunnel left up behind the sign-in window would stay up with nobody
  // signed in, and with no screen that offers to end it.
  if (parts_.endTunnel) parts_.endTunnel();
  // The tunnel is ended before the record goes, so observers of the lost session do not find it
  // still up.
  session_->set(std::nullopt);
}

void LoginPresenter::apply(const std::optional<Route::Login>& route) {
  loginType_ = route;
  if (!route) return;
  switch (route->kind()) {
    case LoginKind::authorize: return show(LoginSubmoduleType::authorize());
    case LoginKind::clear: return show(LoginSubmoduleType::authorizeManual("", "", false));
    case LoginKind::authenticate:
      return show(LoginSubmoduleType::authorizeManual(route->username(), route->password(), route->submit()));
    case LoginKind::restore: return show(LoginSubmoduleType::restore());
    // These draw nothing here; viewDidLoad turns them into authorize before calling apply.
    case LoginKind::refresh:
    case LoginKind::signout:
    case LoginKind::signoutPrefill: return;
  }
}

void LoginPresenter::show(const LoginSubmoduleType& type) {
  auto view = viewInput_.lock();
  // An error belongs to the attempt before it, so the banner is hidden ahead of any switch.
  if (view) view->showError(std::nullopt);
  if (type.kind == LoginSubmoduleType::Kind::restore) {
    // Through the shell's opener, which takes only web and mail links.
    const auto page = net::URL::parse(parts_.pages.passwordResetURL());
    // The current form stays in place behind the page. An address that does not parse, or a
    // coordinator already gone, makes this a no-op.
    if (page && !output_.expired()) parts_.navigator.navigate(Route::navigate(page->string()));
    return;
  }
  if (view) view->present(type);
}

void LoginPresenter::showError(const std::optional<std::string>& text) {
  if (auto view = viewInput_.lock()) view->showError(text);
}

void LoginPresenter::loginSucceeded(const LoginSubmoduleType& type) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (output_.expired()) return;
  // A sign-in from the manual form goes to verifyAutologin, one from another content type to some.
  parts_.navigator.navigate(Route::main(
      type.kind == LoginSubmoduleType::Kind::authorizeManual ? Route::Main::verifyAutologin : Route::Main::some));
}

std::shared_ptr<appkit::View> LoginPresenter::makeSubmoduleView(const LoginSubmoduleType& type) {
  const auto self = shared_from_this();
  switch (type.kind) {
    case LoginSubmoduleType::Kind::authorize:
    case LoginSubmoduleType::Kind::authorizeManual:
      // LoginSubmoduleOutput is a base twice, once through each output interface, so a cast
      // straight to it would be ambiguous. Naming the interface picks one, and the same overrides
      // serve both.
      return LoginViewModuleBuilder::build(type, std::static_pointer_cast<LoginViewPresenterOutput>(self),
                                           parts_.keychain, parts_.router, parts_.apiKey, session_, parts_.logger);
    case LoginSubmoduleType::Kind::create:
      return CreateAccountViewModuleBuilder::build(std::static_pointer_cast<CreateAccountViewPresenterOutput>(self),
                                                   parts_.pages, parts_.navigator);
    case LoginSubmoduleType::Kind::verification:
      return VerificationViewModuleBuilder::build(type.email,
                                                  std::static_pointer_cast<CreateAccountViewPresenterOutput>(self),
                                                  parts_.customer, parts_.defaults, parts_.logger);
    // No view exists for these kinds, and the controller's install puts nothing in for a null one.
    case LoginSubmoduleType::Kind::createPremium:
    case LoginSubmoduleType::Kind::restore: return nullptr;
  }
  return nullptr;
}

std::shared_ptr<LoginController> LoginModuleBuilder::build(const std::shared_ptr<LoginModuleOutput>& output,
                                                          std::optional<Route::Login> loginType) {
  auto presenter = LoginPresenter::make(output, std::move(loginType));
  std::weak_ptr<LoginPresenter> weak = presenter;
  // The conditional yields a temporary std::function, which this const reference keeps alive to
  // the end of the function.
  const auto& makeBanner = output ? output->parts().makeBanner : nullptr;
  // The controller owns the presenter, which refers back weakly, so neither keeps the other alive
  // in a cycle.
  auto controller = appkit::make<LoginController>(
      presenter,
      [weak](const LoginSubmoduleType& type) {
        auto self = weak.lock();
        return self ? self->makeSubmoduleView(type) : nullptr;
      },
      makeBanner ? makeBanner() : nullptr);
  // Must happen before the controller's view loads: viewDidLoad reaches the window through this
  // link, and without it no content would be shown.
  presenter->setViewInput(controller);
  return controller;
}

}  // namespace vessora
