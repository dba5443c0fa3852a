/*
 * Drives the account screens end to end, from a posted login route through the forms to a local
 * HTTPS server and back. Tests act on the form at the top of a window stack, then check the
 * recorded requests, the keychain, the session, the routes followed and the log. Answers arrive in
 * real time on the main queue, while fades and retries wait on the fixture's clock. A test
 * therefore queues the server's answer, triggers the request, awaits its effect and only then lets
 * the clock run.
 */
#include <gtest/gtest.h>

#include "platform/quartz/font.h"

#include <nlohmann/json.hpp>

#include "account/account_test_support.h"
#include "account/customer_interactor.h"
#include "account/login_view_interactor.h"
#include "account/screens/test/account_screens_test_support.h"
#include "account/screens/create_account_view_form.h"
#include "account/screens/login_controller.h"
#include "account/screens/login_coordinator.h"
#include "account/screens/login_view_form.h"
#include "account/screens/verification_view_form.h"
#include "api/api_settings.h"
#include "messaging/notifications/screens/notification_panel_banner.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/quartz/font.h"
#include "testing/https_test_server.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::RecordedRequest;

// The strip the application hands the sign-in window.
std::shared_ptr<NotificationPanelView> bannerOf(const LoginController& window) {
  // Relies on the fixture's makeBanner, which hands out NotificationPanelBanner objects; for
  // another kind of banner the cast would give null.
  return std::dynamic_pointer_cast<NotificationPanelBanner>(window.banner())->panel();
}

// The username differs from the ones typed in the tests, so expectSignedIn can tell the server's
// name from the user's entry in the keychain.
const std::string kRecord = R"({"username": "account-7", "account_type": 3, "access_expire_epoch": 1900000000,
    "sub_end_epoch": 2000000000, "access_token": "ACCESS-1", "refresh_token": "REFRESH-1"})";

// The stack of the application's window: the top screen fills it.
class WindowStack final : public ViewControllersStackManager {
 public:
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers; }
  void push(const ViewControllerPtr& controller, bool) override {
    controllers.push_back(controller);
    showTop();
  }
  void popViewController(bool) override {
    // The root stays: a pop on a stack of one changes nothing, so showTop still finds a controller
    // at the back.
    if (controllers.size() > 1) controllers.pop_back();
    showTop();
  }
  void popToRootViewController(bool) override {
    // Three controllers become one, the root. The minimum keeps resize from growing an empty list
    // with a null controller.
    controllers.resize(std::min<std::size_t>(controllers.size(), 1));
    showTop();
  }
  void showTop() {
    // Walks a copy of the list, since removing a view changes the window's own list during the
    // loop.
    for (const auto& view : std::vector(window->contentView()->subviews())) view->removeFromSuperview();
    auto top = controllers.back()->view();
    // The frame is set by hand here, so it has to count in layout; the create form turns this off
    // for itself in setUp.
    top->setTranslatesAutoresizingMaskIntoConstraints(true);
    top->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(top);
    window->updateIfNeeded();
  }
  std::shared_ptr<appkit::Window> window;
  // Starts with an empty root controller, so there is something to show before the first push and
  // something to return to.
  std::vector<ViewControllerPtr> controllers{appkit::make<appkit::ViewController>()};
};

// Wires a real coordinator, router and HTTP client to the test server. The helpers find the screen
// through the stack, so they follow whatever the coordinator shows.
class AccountScreensFlowTest : public testing::AccountScreensTest {
 protected:
  AccountScreensFlowTest() {
    // The flag is static and outlives a test. Setting it again lets each test start as a fresh
    // process would, whatever ran before it.
    LoginViewPresenter::autoRestorePending() = true;
    // Lets the client accept the test server's certificate, so it has to come before the first
    // request.
    client.setCAFile(server.caFile());
    // The window must be in place before showTop, which reads its content view.
    stack->window = shownWindow({100, 100, 300, 400});
    stack->showTop();
    parts.keychain = keychain;
    parts.router = router;
    parts.customer = std::make_shared<CustomerInteractor>(router, ApiSettings::shared().apiKey);
    parts.apiKey = ApiSettings::shared().apiKey;
    parts.defaults = defaults;
    // Settings and logger are passed by address, so both must outlive the coordinator.
    parts.settings = &settings;
    parts.logger = &CometLogger::shared();
    parts.makeBanner = [] { return std::make_shared<NotificationPanelBanner>(); };
    parts.navigator = navigator;
    coordinator = LoginCoordinator::make(stack, session, parts);
  }

  void post(Route::Login type) {
    coordinator->navigate(Route::login(std::move(type)));
    settle();
  }
  // Runs what the main queue holds and what the clock brings within a
  // second, so the content's fades are over.
  void settle() {
    clock_.runUntilIdle();
    advance(1);
  }
  void awaitRequests(std::size_t count) {
    // Counts what the server has seen, which says nothing yet about the client having handled the
    // answer; tests wait for that with awaitOnMain. A failed ASSERT leaves only this helper, and
    // the test itself goes on.
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return server.requests().size() >= count; }, 20s));
  }
  template <typename Condition>
  void awaitOnMain(Condition condition) {
    // Waits in real time for the effect of an answer, then settles, so that checks see the screen
    // after its fades.
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil(condition, 20s));
    settle();
  }
  std::shared_ptr<LoginController> window() const {
    // Null while the stack's plain root controller is on top.
    return std::dynamic_pointer_cast<LoginController>(stack->controllers.back());
  }
  template <typename T>
  std::shared_ptr<T> content() const {
    // Null also when another form is showing, so asserting on content<T>() checks which screen the
    // user is on.
    auto controller = window();
    return controller ? std::dynamic_pointer_cast<T>(controller->content()) : nullptr;
  }
  std::optional<std::string> banner() const {
    // Needs a sign-in window on top. A hidden panel gives no value, which keeps it apart from a
    // visible one with empty text.
    const auto& panel = bannerOf(*window());
    if (panel->isHidden()) return std::nullopt;
    return panel->notificationTextView()->stringValue();
  }
  static void expectRequest(const RecordedRequest& seen, const std::string& path, const nlohmann::json& body) {
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, path);
    // These calls carry the API key in the body and no authorization header.
    EXPECT_EQ(seen.header("authorization"), "");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    // Compares parsed JSON, so the order of keys and the spacing do not matter, but an extra or
    // missing field fails.
    EXPECT_EQ(nlohmann::json::parse(seen.body), body);
  }
  void expectSignedIn(const std::string& user, const std::string& password) {
    // The first item keeps what the user typed, the second the name the server answered with.
    EXPECT_EQ(keychain->get(LoginViewInteractor::userKey), user);
    EXPECT_EQ(keychain->get(LoginViewInteractor::usernameKey), "account-7");
    EXPECT_EQ(keychain->get(LoginViewInteractor::passwordKey), password);
    ASSERT_TRUE(session->currentRecord());
    EXPECT_EQ(session->currentRecord()->token, "ACCESS-1");
  }

  // Members are built in this order and destroyed in reverse: the server comes before the router,
  // which takes its host, and the coordinator goes first at the end, while the things it uses
  // still exist.
  HttpsTestServer server;
  net::HttpClient client;
  std::shared_ptr<NetworkRouter> router = test::routerFor(client, {server.host()});
  std::shared_ptr<WindowStack> stack = std::make_shared<WindowStack>();
  LoginModuleParts parts;
  std::shared_ptr<LoginCoordinator> coordinator;
};

TEST_F(AccountScreensFlowTest, WithStoredCredentialsTheFirstWindowSignsInByItselfAndGoesOnToTheMainScreen) {
  keychain->set("jo@mail.io", LoginViewInteractor::userKey);
  keychain->set("p@ss word", LoginViewInteractor::passwordKey);
  // Queued before the route is posted, because the request goes out without a click.
  server.enqueue({.body = kRecord});
  post(Route::Login::Kind::authorize);
  ASSERT_TRUE(content<LoginViewForm>());
  // The route follows the handled answer, so waiting for it covers the request and the sign-in
  // together.
  awaitOnMain([&] { return !routes.empty(); });

  ASSERT_EQ(routes.size(), 1u);
  ASSERT_TRUE(routes[0].mainType());
  EXPECT_EQ(*routes[0].mainType(), Route::Main::some);
  ASSERT_EQ(server.requests().size(), 1u);
  expectRequest(server.requests()[0], "/v1/login",
                {{"api_key", ApiSettings::shared().apiKey}, {"username", "jo@mail.io"}, {"password", "p@ss word"}});
  expectSignedIn("jo@mail.io", "p@ss word");
  EXPECT_FALSE(content<LoginViewForm>()->isLoading());
  // Looks for the start of the password only, so a shortened form of it in the log fails too.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;

  // Once per process: the window of a later session stays empty.
  post(Route::Login::Kind::refresh);
  // The credentials are still in the keychain, as expectSignedIn has just shown, yet the field is
  // empty and the request count stays at one: the first window used up the automatic sign-in.
  EXPECT_EQ(content<LoginViewForm>()->userField()->stringValue(), "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AccountScreensFlowTest, WithoutStoredCredentialsTheEmptyFormWaits) {
  // The fixture has armed the automatic sign-in, but with no stored items there is nothing to
  // send, so the form is idle and no banner appears.
  post(Route::Login::Kind::authorize);
  auto form = content<LoginViewForm>();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->userField()->stringValue(), "");
  EXPECT_FALSE(form->isLoading());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(routes.empty());
  EXPECT_FALSE(banner());
}

TEST_F(AccountScreensFlowTest, FromSignInToAFreeAccountAndBackToSignInOnToTheMainScreen) {
  post(Route::Login::Kind::clear);
  auto form = content<LoginViewForm>();
  ASSERT_TRUE(form);
  form->hyperlinkTextFieldClicked(*form->singUpHyperlink());
  settle();
  auto create = content<CreateAccountViewForm>();
  ASSERT_TRUE(create);

  // The button makes no request itself. The verification screen it leads to does, so the answer
  // has to be ready before the click.
  server.enqueue({.body = R"({"success": true})"});
  // The plus sign passes the address check and must reach the server unchanged.
  create->emailField()->setStringValue("new+vpn@mail.io");
  create->createFreeButton()->performClick();
  settle();
  auto verification = content<VerificationViewForm>();
  ASSERT_TRUE(verification);
  awaitRequests(1);
  // The address is stored only once the answer has been handled, which is later than the request's
  // arrival.
  awaitOnMain([&] { return defaults->contains(VerificationViewPresenter::verifiedEmailKey); });
  expectRequest(server.requests()[0], "/v1/create_freemium",
                {{"api_key", ApiSettings::shared().apiKey}, {"email", "new+vpn@mail.io"}});
  EXPECT_EQ(defaults->string(VerificationViewPresenter::verifiedEmailKey), "new+vpn@mail.io");
  EXPECT_NE(verification->textView()->string().find("new+vpn@mail.io"), std::string::npos);

  // A refusal of the second request keeps what the first showed.
  server.enqueue({.status = 400, .body = R"({"code": 12, "reason": "taken"})"});
  verification->hyperlinkTextFieldClicked(*verification->resendHyperlink());
  awaitRequests(2);
  // The refusal shows in the banner, while the text view must still name the address.
  awaitOnMain([&] { return banner().has_value(); });
  EXPECT_NE(verification->textView()->string().find("new+vpn@mail.io"), std::string::npos);

  verification->hyperlinkTextFieldClicked(*verification->changeHyperlink());
  settle();
  create = content<CreateAccountViewForm>();
  ASSERT_TRUE(create);
  EXPECT_EQ(create->emailField()->stringValue(), "");
  // The form compares the clicked field by address, so it has to be given its own link.
  create->hyperlinkTextFieldClicked(*create->loginHyperlink());
  settle();
  form = content<LoginViewForm>();
  ASSERT_TRUE(form);

  server.enqueue({.body = kRecord});
  form->userField()->setStringValue(" jo@mail.io ");
  form->passwordField()->setStringValue("pw");
  form->loginButton()->performClick();
  // Counts from the start of the test: the account, its resend and now the sign-in, which is why
  // the login is at index 2.
  awaitRequests(3);
  awaitOnMain([&] { return !routes.empty(); });
  ASSERT_EQ(routes.size(), 1u);
  ASSERT_TRUE(routes[0].mainType());
  EXPECT_EQ(*routes[0].mainType(), Route::Main::some);
  expectRequest(server.requests()[2], "/v1/login",
                {{"api_key", ApiSettings::shared().apiKey}, {"username", "jo@mail.io"}, {"password", "pw"}});
  expectSignedIn("jo@mail.io", "pw");

  // Signing out empties the four items and says so.
  log.clear();
  coordinator->navigate(Route::login(Route::Login::Kind::signout));
  settle();
  for (const char* key : {LoginViewInteractor::userKey, LoginViewInteractor::usernameKey,
                          LoginViewInteractor::passwordKey, Session::recordKey}) {
    // Session::recordKey is among the items, so a later start finds no session to take up.
    EXPECT_EQ(keychain->get(key), "") << key;
  }
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event source Keychain = Clear"), lines.end());
  EXPECT_FALSE(session->currentRecord());
}

TEST_F(AccountScreensFlowTest, WithoutAnyAnswerTheBannerComesAfterTheLastRetryAndTheFormStaysBusyUntilThen) {
  server.setHandler([](const RecordedRequest&) { return testing::ScriptedResponse{.dropConnection = true}; });
  post(Route::Login::Kind::clear);
  auto form = content<LoginViewForm>();
  ASSERT_TRUE(form);
  form->userField()->setStringValue("jo");
  form->passwordField()->setStringValue("s3cret");
  form->loginButton()->performClick();

  // Each dropped attempt is answered on the main queue, then the next one
  // waits on the clock.
  for (int step = 0; step < 400 && !banner(); ++step) {
    EXPECT_TRUE(form->isLoading() || banner());
    // The condition is never true, so this spends the full 20 ms serving the main queue.
    dispatch::MainRunLoop::runUntil([] { return false; }, 20ms);
    advance(0.1);
  }
  ASSERT_TRUE(banner());
  // The first attempt and three retries.
  EXPECT_EQ(server.requests().size(), 4u);
  // A sentence for people, not the router's workings, and one that fits.
  EXPECT_EQ(*banner(), "The network connection was lost.");
  const auto text = bannerOf(*window())->notificationTextView();
  // Layout has to run first, or the text's width below would not be the one on screen.
  window()->view()->layoutSubtreeIfNeeded();
  const auto measured = quartz::measureWrappedText(*banner(), text->font(), text->frame().size.width);
  EXPECT_LE(measured.lines, NotificationPanelView::textLines);
  EXPECT_LE(measured.size.height, text->frame().size.height);
  EXPECT_EQ(banner()->find("s3cret"), std::string::npos);
  EXPECT_FALSE(form->isLoading());
  // The password stays in the field, so the user can try again without typing it anew.
  EXPECT_EQ(form->passwordField()->stringValue(), "s3cret");
  EXPECT_TRUE(routes.empty());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event statistic.login Value = false"), lines.end());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("event login") && line.find("NetworkRouterError.decode (status 0, ") != std::string::npos;
  })) << "the workings go to the log";
  for (const auto& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace vessora
