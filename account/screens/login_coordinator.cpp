/*
 * Routes sign-in requests to a session reset, a new window or both. navigate drops duplicates,
 * records the request and then acts on its kind; showWindow has the module builder make the
 * window, with this coordinator as its output. currentType_ ties it together, since resetting the
 * session can bring a further sign-in request back into navigate.
 */
#include "account/screens/login_coordinator.h"

#include "account/login_view_interactor.h"
#include "account/screens/login_controller.h"
#include "account/screens/stored_credentials.h"
#include "account/session.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/thread_check.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

using LoginKind = Route::Login::Kind;

std::shared_ptr<LoginCoordinator> LoginCoordinator::make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                         std::shared_ptr<Session> session, LoginModuleParts parts) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // make_shared needs a public constructor; the Private tag keeps other callers to make. Shared
  // ownership is required because showWindow calls shared_from_this.
  return std::make_shared<LoginCoordinator>(Private{}, std::move(stackManager), std::move(session), std::move(parts));
}

LoginCoordinator::LoginCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager,
                                   std::shared_ptr<Session> session, LoginModuleParts parts)
    : stackManager_(std::move(stackManager)), session_(std::move(session)), parts_(std::move(parts)) {
  if (!parts_.keychain) parts_.keychain = std::make_shared<KeychainStorage>();
}

void LoginCoordinator::finish(bool animated, const std::function<void()>& completion) {
  if (auto stack = stackManager_.lock()) stack->popViewController(animated);
  // Runs even when the stack is already gone and there was nothing to pop.
  if (completion) completion();
}

bool LoginCoordinator::isDuplicate(const Route::Login& type) const {
  if (!currentType_) return false;
  switch (currentType_->kind()) {
    case LoginKind::authorize: return type.kind() == LoginKind::authorize;
    // A shown prefilled form also stands for a plain authorize request. An equal authenticate is
    // dropped, but one with another username or password gets a new window.
    case LoginKind::authenticate: return type.kind() == LoginKind::authorize || type == *currentType_;
    default: return false;
  }
}

void LoginCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto* type = route.loginType();
  if (!type || isDuplicate(*type)) return;
  // Recorded before any reset: with authenticate noted here, the authorize request raised by the
  // lost session is a duplicate and cannot replace the prefilled form. A recorded signout blocks
  // nothing, so there the same request opens the window.
  currentType_ = *type;
  switch (type->kind()) {
    case LoginKind::signout:
      if (parts_.logger) parts_.logger->event("statistic.logout", {{"Value", true}}, std::nullopt);
      // The absent record the session then publishes brings the window.
      return resetSession();
    case LoginKind::signoutPrefill: {
      // Both values are read before resetSession clears the stored credentials; a missing one
      // becomes an empty string.
      const auto username = parts_.keychain->get(LoginViewInteractor::usernameKey).value_or("");
      const auto password = parts_.keychain->get(LoginViewInteractor::passwordKey).value_or("");
      resetSession();
      return parts_.navigator.navigate(Route::login(Route::Login::authenticate(username, password, false)));
    }
    case LoginKind::authenticate: resetSession(); break;
    case LoginKind::authorize:
    case LoginKind::restore:
    case LoginKind::refresh:
    case LoginKind::clear: break;
  }
  // refresh and clear get here with the session untouched; the presenter deals with them when the
  // window's view loads.
  showWindow(*type);
}

void LoginCoordinator::showWindow(const Route::Login& type) {
  // Going back to the root first keeps sign-in windows from piling up on the stack.
  if (auto stack = stackManager_.lock()) stack->popToRootViewController(false);
  if (auto stack = stackManager_.lock()) stack->push(LoginModuleBuilder::build(shared_from_this(), type), false);
}

void LoginCoordinator::resetSession() {
  if (session_ && parts_.endTunnel) parts_.endTunnel();
  clearStoredCredentials(parts_.logger);
  // The record goes last, so whoever reacts to its loss finds the tunnel and the credentials
  // already dealt with.
  if (session_) session_->set(std::nullopt);
}

}  // namespace vessora
