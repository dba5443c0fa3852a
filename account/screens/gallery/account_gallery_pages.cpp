/*
 * Lists gallery pages that show the account screens in fixed states, such as empty, filled,
 * loading or failed. A page builds the login module around a canned customer service and no
 * session, shows one submodule and may then act on its form. This happens when the page's function
 * is called, not when the list is made. Layout and a second on the clock come both before and
 * after the act, so fades have run their course in the window handed back.
 */
#include "account/screens/gallery/account_gallery_pages.h"

#include "account/customer_interactor.h"
#include "account/login_interactor_error.h"
#include "account/screens/create_account_view_form.h"
#include "account/screens/login_controller.h"
#include "account/screens/login_presenter.h"
#include "account/screens/login_view_form.h"
#include "account/screens/verification_view_form.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/window.h"
#include "platform/system/user_defaults.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"
#include "ui/gallery/gallery_canvas.h"

namespace vessora::gallery {
namespace {

// Whatever a page shows must outlive the page's making.
template <typename T>
std::shared_ptr<T> keep(std::shared_ptr<T> object) {
  // Nothing is taken out again, so the objects last until the process ends and add up with each
  // page made. A shared_ptr<void> still destroys its object by the original type.
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

// Answers the free-account request as the page wants; none leaves it open.
class PageCustomer final : public CustomerInteractorInput {
 public:
  explicit PageCustomer(std::optional<Result<bool>> answer) : answer_(std::move(answer)) {}
  FuturePtr<bool> create(const std::string&) override {
    if (answer_) return Future<bool>::make([&](const Future<bool>::Complete& c) { c(*answer_); });
    // Complete is never called, so the request stays pending and the verification page keeps
    // waiting.
    return Future<bool>::make([](const Future<bool>::Complete&) {});
  }
  FuturePtr<Customer> sync(const std::string&, const std::string&) override {
    // Needed to satisfy the interface; it answers with an empty customer and contacts no server.
    return Future<Customer>::withValue(Customer::empty());
  }

 private:
  std::optional<Result<bool>> answer_;
};

// Stands in for the application behind the login module. Its parts point into the object itself,
// so it must stay where it was made; windowPage keeps it through a shared pointer.
class PageModule final : public LoginModuleOutput {
 public:
  PageModule(std::optional<Result<bool>> answer, BannerMaker makeBanner) {
    parts_.customer = std::make_shared<PageCustomer>(std::move(answer));
    parts_.makeBanner = std::move(makeBanner);
    parts_.defaults = std::make_shared<system::UserDefaults>(std::filesystem::path());
    parts_.settings = &settings_;
  }
  const LoginModuleParts& parts() const override { return parts_; }
  std::shared_ptr<Session> session() const override { return nullptr; }

 private:
  // Declared before the parts, which hold its address, so it is built earlier and destroyed later
  // than they are.
  UserSettings settings_{nullptr};
  LoginModuleParts parts_;
};

// The sign-in window showing `type`, after `act` has done its part.
template <typename Content>
std::shared_ptr<appkit::Window> windowPage(const BannerMaker& makeBanner, appkit::Size size, LoginSubmoduleType type,
                                           std::function<void(Content&)> act,
                                           std::optional<Result<bool>> answer = std::nullopt) {
  // The flag is shared by the whole process and must be off before the module is built, or a page
  // could begin with an automatic sign-in.
  LoginViewPresenter::autoRestorePending() = false;
  auto module = keep(std::make_shared<PageModule>(std::move(answer), makeBanner));
  // The window returned is given only the view, so the controller and the module behind it are
  // kept alive separately.
  auto controller = keep(LoginModuleBuilder::build(module, std::nullopt));
  auto window = pageWindow(size);
  auto view = controller->view();
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, view, {0, 0, size.width, size.height});
  // Goes straight to the wanted screen without a route. The static cast is unchecked and relies on
  // the builder giving the controller a LoginPresenter.
  std::static_pointer_cast<LoginPresenter>(controller->output())->show(type);
  window->updateIfNeeded();
  advance(1);
  // The act is skipped when none was given or when the content is of another type; the page then
  // appears as it was first shown.
  if (auto content = std::dynamic_pointer_cast<Content>(controller->content()); content && act) act(*content);
  window->updateIfNeeded();
  advance(1);
  return window;
}

auto signIn(std::string user, std::string password) {
  return LoginSubmoduleType::authorizeManual(std::move(user), std::move(password), false);
}

// Enters at the presenter's failure handler, so the error takes its usual way to the screen
// without a request. The form's output must be a LoginViewPresenter, as the cast does not check
// it.
void failWith(LoginViewForm& form, const LoginInteractorError& error) {
  std::static_pointer_cast<LoginViewPresenter>(form.output())->loginFailed(Error(error));
}

}  // namespace

// The lambdas capture makeBanner by value because they run after this function has returned, when
// the reference may no longer be valid.
std::vector<Page> accountPages(const BannerMaker& makeBanner) {
  constexpr appkit::Size size{300, 400};
  return {
      {"signin-empty", size,
       [makeBanner](appkit::Size s) { return windowPage<LoginViewForm>(makeBanner, s, signIn("", ""), {}); }},
      {"signin-filled", size,
       [makeBanner](appkit::Size s) {
         return windowPage<LoginViewForm>(makeBanner, s, signIn("jo@mail.io", "secret"), {});
       }},
      {"signin-loading", size,
       [makeBanner](appkit::Size s) {
         // Switches the loading state on by hand; no request is under way that could end it.
         return windowPage<LoginViewForm>(makeBanner, s, signIn("jo@mail.io", "secret"),
                                          [](LoginViewForm& form) { form.setLoading(true); });
       }},
      {"signin-error-required", size,
       [makeBanner](appkit::Size s) {
         // Submits with both fields empty, which brings up the error about required entries.
         return windowPage<LoginViewForm>(makeBanner, s, signIn("", ""),
                                          [](LoginViewForm& form) { form.handleLogin(); });
       }},
      {"signin-error-refused", size,
       [makeBanner](appkit::Size s) {
         return windowPage<LoginViewForm>(makeBanner, s, signIn("jo@mail.io", "secret"), [](LoginViewForm& form) {
           failWith(form, LoginInteractorError::fromResponse({1003, "Wrong username or password"}));
         });
       }},
      {"signin-error-long", size,
       [makeBanner](appkit::Size s) {
         return windowPage<LoginViewForm>(makeBanner, s, signIn("jo@mail.io", "secret"), [](LoginViewForm& form) {
           // Three parts in one reason, to show how the banner copes with text that needs several
           // lines.
           failWith(form, LoginInteractorError::fromResponse(
                              {1003, "Your account was locked after too many attempts to sign in with a wrong "
                                     "password. Reset your password with the link we sent to your e-mail address, "
                                     "or write to our support team."}));
         });
       }},
      {"signin-error-network", size,
       [makeBanner](appkit::Size s) {
         return windowPage<LoginViewForm>(makeBanner, s, signIn("jo@mail.io", "secret"), [](LoginViewForm& form) {
           // Made from a kind alone, without a code or reason from a server.
           failWith(form, {LoginInteractorError::Kind::network});
         });
       }},
      {"create-empty", size,
       [makeBanner](appkit::Size s) {
         return windowPage<CreateAccountViewForm>(makeBanner, s, LoginSubmoduleType::create(), {});
       }},
      {"create-filled", size,
       [makeBanner](appkit::Size s) {
         return windowPage<CreateAccountViewForm>(
             makeBanner, s, LoginSubmoduleType::create(),
             [](CreateAccountViewForm& form) { form.emailField()->setStringValue("new+vpn@mail.io"); });
       }},
      {"create-error", size,
       [makeBanner](appkit::Size s) {
         return windowPage<CreateAccountViewForm>(makeBanner, s, LoginSubmoduleType::create(),
                                                  [](CreateAccountViewForm& form) {
                                                    // "new@mail" has no dot in its domain, so
                                                    // isValidEmail refuses it and the click ends in the
                                                    // error, not on the verification screen.
                                                    form.emailField()->setStringValue("new@mail");
                                                    form.createFreeButton()->performClick();
                                                  });
       }},
      {"verification-waiting", size,
       [makeBanner](appkit::Size s) {
         // No answer is passed, so PageCustomer leaves the request open.
         return windowPage<VerificationViewForm>(makeBanner, s, LoginSubmoduleType::verification("new+vpn@mail.io"),
                                                 {});
       }},
      {"verification-verified", size,
       [makeBanner](appkit::Size s) {
         // The last argument becomes a successful Result<bool>, which PageCustomer hands to the
         // request.
         return windowPage<VerificationViewForm>(makeBanner, s, LoginSubmoduleType::verification("new+vpn@mail.io"), {},
                                                 true);
       }},
      {"verification-error", size,
       [makeBanner](appkit::Size s) {
         // The same path with a refusal, so the screen receives the error as it would from a
         // failed request.
         return windowPage<VerificationViewForm>(makeBanner, s, LoginSubmoduleType::verification("new+vpn@mail.io"), {},
                                                 Result<bool>(Error(ErrorResponse{12, "taken"})));
       }},
  };
}

}  // namespace vessora::gallery
