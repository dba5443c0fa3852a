/*
 * Drives the account screens through their views: tests type into fields, press buttons and links,
 * then read back colours, banners, log lines and routes. Fakes at the edges record each request
 * and hold its completion, so a test can look at the busy state before it answers, or answer late.
 * The form tests wire one view to its presenter and a recording output, while the coordinator
 * tests post routes and inspect the window left on a stack. Delayed and queued work runs when a
 * test moves the clock, so an expectation on a route follows a run of the queue. Whether a plain
 * form may still restore credentials is process-wide state, which the fixtures that depend on it
 * set for themselves.
 */
#include <gtest/gtest.h>

#include <set>

#include "account/login_interactor_error.h"
#include "account/login_view_interactor.h"
#include "account/screens/test/account_screens_test_support.h"
#include "account/screens/create_account_view_form.h"
#include "account/screens/login_controller.h"
#include "account/screens/login_coordinator.h"
#include "account/screens/login_view_form.h"
#include "account/screens/verification_view_form.h"
#include "messaging/notifications/screens/notification_panel_banner.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "platform/appkit/application.h"
#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/quartz/text_layer.h"
#include "platform/settings/deployment_settings.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"
#include "testing/off_main_change.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"
#include "ui/navigation/plain_stack.h"

namespace vessora {
namespace {

using quartz::Color;

// The strip the application hands the sign-in window.
std::shared_ptr<NotificationPanelView> bannerOf(const LoginController& window) {
  // The cast result is used unchecked, so this works only for windows whose banner is a
  // NotificationPanelBanner, which is what the coordinator fixture's makeBanner supplies.
  return std::dynamic_pointer_cast<NotificationPanelBanner>(window.banner())->panel();
}
const Color kRed = Color::systemRed();
const Color kResting = UnderlineTextField::lineColor;

// Signs in as the test says; remembers what it was asked.
class FakeLoginInteractor final : public LoginViewInteractorInput {
 public:
  // Leaves the attempt open: the future's completion is kept for the test to call with a name or
  // an Error. A later attempt overwrites it, so only the newest one can be answered.
  FuturePtr<std::string> login(const std::string& username, const std::string& password) override {
    logins.emplace_back(username, password);
    return Future<std::string>::make([&](const Future<std::string>::Complete& c) { completion = c; });
  }
  // Answers before it returns, so a form that restores on appearing already has its fields filled
  // when makeForm hands it back.
  void restoreCredentials(RestoreCompletion done) override {
    ++restores;
    done(stored.first, stored.second);
  }
  std::vector<std::pair<std::string, std::string>> logins;
  Future<std::string>::Complete completion;
  int restores = 0;
  // Both halves start as absent, which differs from stored but empty strings; the tests for empty
  // values set {"", ""} explicitly.
  std::pair<std::optional<std::string>, std::optional<std::string>> stored;
};

// The login presenter's side as the content sees it.
class RecordingOutput final : public LoginViewPresenterOutput {
 public:
  void show(const LoginSubmoduleType& type) override { shown.push_back(type); }
  // Keeps the last text only, and a call with no text erases it. Loops therefore reset it
  // themselves before each case.
  void showError(const std::optional<std::string>& text) override { banner = text; }
  void loginSucceeded(const LoginSubmoduleType& type) override { succeeded.push_back(type); }
  std::vector<LoginSubmoduleType> shown;
  std::optional<std::string> banner;
  std::vector<LoginSubmoduleType> succeeded;
};

class RecordingCreateOutput final : public CreateAccountViewPresenterOutput {
 public:
  void show(const LoginSubmoduleType& type) override { shown.push_back(type); }
  void showError(const std::optional<std::string>& text) override { banners.push_back(text); }
  std::vector<LoginSubmoduleType> shown;
  // Each call is kept, including those with no text, so a banner being cleared can be told from a
  // banner never touched.
  std::vector<std::optional<std::string>> banners;
};

// Reads the colour from the underline's layer, which is how the tests see whether a field is
// marked as wrong. Works for the plain and the secured field alike, since both offer
// bottomLineView.
template <typename Field>
Color lineOf(const Field& field) {
  return *field.bottomLineView()->layer()->backgroundColor();
}

class LoginFormTest : public testing::AccountScreensTest {
 protected:
  // The pending state outlives a single test, so it is set again here. The body runs after the
  // member initialisers, hence after the first manual form has been built, and whatever an earlier
  // test used up is restored before a test body makes a plain form.
  LoginFormTest() { LoginViewPresenter::autoRestorePending() = true; }

  // Replaces presenter and window as well as returning the form. The view must be set on the
  // presenter before the form enters a window, because appearing is what starts a restore or an
  // automatic sign-in, and those write into the view. Interactor and output are shared by all
  // forms of one test, so their counts add up.
  std::shared_ptr<LoginViewForm> makeForm(LoginSubmoduleType type) {
    presenter = std::make_shared<LoginViewPresenter>(interactor, std::move(type), output, events);
    auto form = appkit::make<LoginViewForm>(presenter);
    presenter->setViewInput(form);
    window = windowWith(form);
    return form;
  }
  void type(const std::string& user, const std::string& password) {
    form->userField()->setStringValue(user);
    form->passwordField()->setStringValue(password);
  }

  std::shared_ptr<FakeLoginInteractor> interactor = std::make_shared<FakeLoginInteractor>();
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  std::shared_ptr<LoginViewPresenter> presenter;
  std::shared_ptr<appkit::Window> window;
  // Must stay the last member: its initialiser calls makeForm, which uses interactor and output
  // and assigns presenter and window. Members are initialised in the order of declaration, so
  // those four have to exist by then.
  std::shared_ptr<LoginViewForm> form = makeForm(LoginSubmoduleType::authorizeManual("", "", false));
};

// The emptiness check sees the raw text, and trimming comes after it. So "   " with "pw" is not
// reported as a missing name but goes out as "" and "pw", while "  p w \n" goes out as "p w" with
// its inner blank kept.
TEST_F(LoginFormTest, EmptinessIsJudgedAsTypedAndWhatIsSentIsTrimmed) {
  struct Case {
    std::string user, password;
    std::optional<std::string> bannerKey;  // none: sent
    std::pair<std::string, std::string> sent;
  };
  const Case cases[] = {
      {"", "", "form.login.error.requirePasswordAndUsername", {}},
      {"", "pw", "form.login.error.requireUsername", {}},
      {"jo", "", "form.login.error.requirePassword", {}},
      {" \n jo@mail.io\t", "  p w \n", std::nullopt, {"jo@mail.io", "p w"}},
      // Pasted Unicode blanks go as well.
      {"\u00A0jo@mail.io\u2028", "\u3000p w\u0085", std::nullopt, {"jo@mail.io", "p w"}},
      // Blanks only pass the check and go out empty.
      {"   ", "pw", std::nullopt, {"", "pw"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.password);
    // All cases run on one form, so what the previous one left in the recorders has to go first.
    interactor->logins.clear();
    output->banner.reset();
    log.clear();
    type(c.user, c.password);
    form->loginButton()->performClick();
    if (c.bannerKey) {
      EXPECT_TRUE(interactor->logins.empty());
      EXPECT_EQ(output->banner, system::Bundle::main()->localizedString(*c.bannerKey));
      // Only the field that is empty turns red: for "jo" without a password the name's line stays
      // at rest and the password's is marked.
      EXPECT_EQ(lineOf(*form->userField()), c.user.empty() ? kRed : kResting);
      EXPECT_EQ(lineOf(*form->passwordField()), c.password.empty() ? kRed : kResting);
      // A sign-in refused by the form itself never counts as an attempt, so no statistic is logged
      // and the form does not become busy.
      EXPECT_TRUE(log.lines().empty());
      EXPECT_FALSE(form->isLoading());
    } else {
      ASSERT_EQ(interactor->logins.size(), 1u);
      EXPECT_EQ(interactor->logins[0], c.sent);
      EXPECT_TRUE(form->isLoading());
      // Ends the attempt, which takes the form out of its busy state; otherwise the next case
      // would click a disabled button.
      interactor->completion(std::string("done"));
    }
  }
}

TEST_F(LoginFormTest, TabMovesTheTypingFromTheNameToThePassword) {
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(window->makeFirstResponder(form->userField()));
  // The keys go through the application as real key events, so the focus decides which field gets
  // each letter. With j, o, Tab, p, w a Tab that failed to move the focus would leave "pw" out of
  // the password field. Tab alone must not submit.
  for (auto code : {appkit::keycode::j, appkit::keycode::o, appkit::keycode::tab, appkit::keycode::p,
                    appkit::keycode::w}) {
    appkit::Application::shared().sendEvent(
        appkit::KeyboardLayout::us().keyEvent(appkit::EventType::keyDown, window, code));
  }
  EXPECT_EQ(form->userField()->stringValue(), "jo");
  EXPECT_EQ(form->passwordField()->stringValue(), "pw");
  EXPECT_TRUE(form->passwordField()->isEditing());
  EXPECT_TRUE(interactor->logins.empty());
}

TEST_F(LoginFormTest, WhileSigningInTheFormIsBusyAndAFailureShowsItsTextWithoutThePassword) {
  type("jo", "s3cret-pw");
  // Paints the line as after an earlier failure, so that finding it at rest below proves that
  // starting an attempt clears the mark.
  form->userField()->setUnderlineColor(kRed);
  form->passwordField()->enterHandler();  // Return in the password field
  ASSERT_EQ(interactor->logins.size(), 1u);
  EXPECT_TRUE(form->isLoading());
  EXPECT_FALSE(form->loginButton()->isEnabled());
  EXPECT_FALSE(form->userField()->isEnabled());
  EXPECT_FALSE(form->passwordField()->isEnabled());
  EXPECT_EQ(lineOf(*form->userField()), kResting);
  // cursorAt takes window coordinates, which is what converting to a null view yields. The point
  // lies inside the form, where the cursor differs between the busy and the idle state.
  const auto middle = form->convertPointToView({150, 50}, nullptr);
  EXPECT_EQ(window->cursorAt(middle), appkit::Cursor::disappearingItem);

  struct Case {
    LoginInteractorError error;
    std::string banner;
    bool red;
  };
  // Two groups: an error that carries its own text is shown word for word and marks both fields
  // red, while decoding, network and undefined errors show a localized text and leave the lines at
  // rest, as they say nothing about what was typed.
  const Case cases[] = {
      {LoginInteractorError::fromResponse({1003, "Wrong password"}), "Wrong password", true},
      {LoginInteractorError::fromMessage("offline"), "offline", true},
      {LoginInteractorError::decoding(), system::Bundle::main()->localizedString("form.login.error.decoding"), false},
      {{LoginInteractorError::Kind::network}, system::Bundle::main()->localizedString("form.login.error.network"),
       false},
      {{LoginInteractorError::Kind::undefined}, system::Bundle::main()->localizedString("form.login.error.undefined"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.banner);
    log.clear();
    // The first case answers the attempt begun with Return above. Later ones find no completion,
    // since each round drops it, and start their own attempt with the button; the typed values are
    // still in the fields, so the emptiness check passes again.
    if (!interactor->completion) form->loginButton()->performClick();
    interactor->completion(Error(c.error));
    interactor->completion = nullptr;
    EXPECT_FALSE(form->isLoading());
    EXPECT_TRUE(form->loginButton()->isEnabled());
    EXPECT_EQ(window->cursorAt(middle), appkit::Cursor::arrow);
    EXPECT_EQ(output->banner, c.banner);
    EXPECT_EQ(lineOf(*form->userField()), c.red ? kRed : kResting);
    EXPECT_EQ(lineOf(*form->passwordField()), c.red ? kRed : kResting);
    EXPECT_EQ(form->passwordField()->stringValue(), "s3cret-pw");  // kept for another try
    // Exactly one line per failure, and it holds just the outcome: neither the password nor the
    // error text reaches the log.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"event statistic.login Value = false"});
  }
  EXPECT_TRUE(output->succeeded.empty());
}

TEST_F(LoginFormTest, ASuccessEndsLoadingLogsAndTellsTheWindowWhichFormSignedIn) {
  // With the last argument true, the form submits its prefilled values by itself; with false, as
  // in the fixture's first form, it waits for the person.
  form = makeForm(LoginSubmoduleType::authorizeManual("jo", "pw", true));
  ASSERT_EQ(interactor->logins.size(), 1u);  // submitted on appearing
  interactor->completion(std::string("jo"));
  EXPECT_FALSE(form->isLoading());
  // The whole type comes back, name and password included, not just its kind. The coordinator side
  // uses it to tell a filled-in form from a plain one when it picks the next screen.
  EXPECT_EQ(output->succeeded, std::vector{LoginSubmoduleType::authorizeManual("jo", "pw", true)});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"event statistic.login Value = true"});
}

// Appearing uses up the pending restore, so the second plain form starts empty. The restore count
// of 1 also covers the fixture's manual form, which must not ask for stored credentials. Without
// this rule, signing out and returning to the form could sign the person straight back in.
TEST_F(LoginFormTest, OnlyTheFirstPlainFormOfTheProcessSignsInWithTheStoredCredentials) {
  interactor->stored = {"jo@mail.io", "pw"};
  form = makeForm(LoginSubmoduleType::authorize());
  EXPECT_EQ(form->userField()->stringValue(), "jo@mail.io");
  ASSERT_EQ(interactor->logins.size(), 1u);
  interactor->completion(std::string("jo@mail.io"));
  EXPECT_EQ(output->succeeded, std::vector{LoginSubmoduleType::authorize()});

  form = makeForm(LoginSubmoduleType::authorize());
  EXPECT_EQ(interactor->restores, 1);
  EXPECT_EQ(form->userField()->stringValue(), "");
  EXPECT_EQ(interactor->logins.size(), 1u);
}

TEST_F(LoginFormTest, EmptyStoredValuesAreFilledInButNotSentAndTheNameFieldGetsTheFocusASecondLater) {
  interactor->stored = {"", ""};
  form = makeForm(LoginSubmoduleType::authorize());
  // Takes the focus away first, so that the field gaining it can only come from the delayed step.
  // The two advances, 0.9 and 0.1, bracket the one-second mark from both sides.
  window->makeFirstResponder(nullptr);
  advance(0.9);
  EXPECT_NE(window->firstResponder(), form->userField()->firstResponderStandIn());
  advance(0.1);
  EXPECT_TRUE(interactor->logins.empty());
  // While a text field is edited, another object may be the window's first responder in its place,
  // so either counts as the name field having the focus.
  EXPECT_TRUE(window->firstResponder() == form->userField() ||
              window->firstResponder() == form->userField()->firstResponderStandIn());
  // Empty stored values are not treated as a failed submission: nothing tells the person that a
  // name or password is required before they have done anything.
  EXPECT_TRUE(output->banner == std::nullopt);
}

TEST_F(LoginFormTest, APasswordAlreadyBeingTypedKeepsTheFocusWhenTheNameFieldsSecondComes) {
  interactor->stored = {"", ""};
  form = makeForm(LoginSubmoduleType::authorize());
  // Focus is moved within the second before the delayed step is due. That step has to notice this
  // when it fires, or letters of the password would land in the readable name field.
  ASSERT_TRUE(window->makeFirstResponder(form->passwordField()));
  advance(1.0);
  EXPECT_TRUE(form->passwordField()->isEditing());
  EXPECT_FALSE(form->userField()->isEditing());
}

TEST_F(LoginFormTest, TheLinksAskForTheirContentAndARemovedFormLeavesTheBusyState) {
  form->hyperlinkTextFieldClicked(*form->singUpHyperlink());
  form->hyperlinkTextFieldClicked(*form->forgotPasswordHyperlink());
  EXPECT_EQ(output->shown, (std::vector{LoginSubmoduleType::create(), LoginSubmoduleType::restore()}));

  type("jo", "pw");
  form->handleLogin();
  EXPECT_TRUE(form->isLoading());
  // The attempt is still unanswered here, so it is the removal, not a completion, that ends the
  // busy state and enables the fields again.
  form->removeFromSuperview();
  EXPECT_FALSE(form->isLoading());
  EXPECT_TRUE(form->userField()->isEnabled());
}

// A host may be a name with an optional port. A path, a query, user information or an empty string
// makes the whole account section fail instead of falling back to the default host.
TEST(AccountScreenSettingsTest, TakesPlainHostsOnlySoADeploymentCannotBendThePages) {
  struct Case {
    std::string section;
    std::optional<std::string> cart;  // none: refused
  };
  const Case cases[] = {
      {R"({})", "https://www.vessora.net/cart?"},
      {R"({"signupHost": "shop.example:8443"})", "https://shop.example:8443/cart?"},
      {R"({"signupHost": "evil.example/x?"})", std::nullopt},
      {R"({"signupHost": "me@evil.example"})", std::nullopt},
      {R"({"webAppHost": ""})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    // The document itself parses in every case, also with a bad host. The refusal appears only
    // when the section is read, which is why the two results are checked separately.
    auto settings = settings::DeploymentSettings::parse(R"({"account": )" + c.section + "}");
    ASSERT_TRUE(settings);
    auto pages = settings->section<AccountScreenSettings>("account");
    ASSERT_EQ(pages.isSuccess(), c.cart.has_value());
    if (!c.cart) continue;
    ASSERT_TRUE(*pages);
    // Finding the text at position 0, with the search limited to that position, is a prefix test:
    // the host and path are compared here and the query further down.
    EXPECT_EQ((**pages).premiumCartURL("a b&c=d#e").rfind(*c.cart, 0), 0u);
    // In "a b&c=d#e" the blank becomes %20, & becomes %26, = becomes %3D and # becomes %23. Left
    // as they are, & would start another parameter and # would cut the rest off as a fragment.
    EXPECT_NE((**pages).premiumCartURL("a b&c=d#e").find("&email=a%20b%26c%3Dd%23e"), std::string::npos);
    // Built from webAppHost, so a changed signupHost leaves it alone.
    EXPECT_EQ((**pages).passwordResetURL(), "https://my.vessora.net/forgot-password");
  }
}

class CreateAccountTest : public testing::AccountScreensTest {
 protected:
  CreateAccountTest() {
    AccountScreenSettings pages;
    // Differs from the default host, so the address expected in the premium test shows that the
    // link is built from the pages handed to the builder.
    pages.signupHost = "signup.example";
    form = CreateAccountViewModuleBuilder::build(output, pages, navigator);
    window = windowWith(form);
  }
  std::shared_ptr<RecordingCreateOutput> output = std::make_shared<RecordingCreateOutput>();
  std::shared_ptr<CreateAccountViewForm> form;
  std::shared_ptr<appkit::Window> window;
};

// The text is neither trimmed nor searched for an address inside it, so one blank at either end
// refuses it. The last label takes 2 to 64 ASCII letters, which puts "i" and 65 letters out and
// "i2" as well. The rest of the domain is judged loosely, as "-a..b" shows. On length, 64 + 1 +
// 186 + 3 = 254 bytes pass and 255 do not.
TEST_F(CreateAccountTest, TheWholeTextMustBeOneAddress) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {"a.b+c@mail.example.io", true},
      {"jo@mail.i", false},
      {" jo@mail.io", false},
      {"jo@mail.io ", false},
      {"jo@mail." + std::string(65, 'x'), false},
      {"jo@mail." + std::string(64, 'x'), true},
      {"jo@@mail.io", false},
      {"jo mail@mail.io", false},
      {"jo@.io", false},
      {"@mail.io", false},
      {"jo@mail.i2", false},
      {"jo@-a..b.io", true},
      {"jö@mail.io", false},
      // As long as mail carries, and one longer.
      {std::string(64, 'j') + "@" + std::string(186, 'm') + ".io", true},
      {std::string(64, 'j') + "@" + std::string(187, 'm') + ".io", false},
      // A long paste is refused, not read by recursion.
      {std::string(100'000, 'a'), false},
      {"jo@" + std::string(100'000, 'm') + ".io", false},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes, or a failure on a long case would print 100,000 characters.
    SCOPED_TRACE(c.text.substr(0, 80));
    output->shown.clear();
    output->banners.clear();
    form->emailField()->setStringValue(c.text);
    form->createFreeButton()->performClick();
    if (c.valid) {
      EXPECT_EQ(output->shown, std::vector{LoginSubmoduleType::verification(c.text)});
      // The free path reports no banner at all when the address is good, unlike the premium one,
      // which sends a clearing call.
      EXPECT_TRUE(output->banners.empty());
    } else {
      EXPECT_TRUE(output->shown.empty());
      EXPECT_EQ(output->banners,
                std::vector<std::optional<std::string>>{system::Bundle::main()->localizedString("form.create.error.empty")});
      // A refused text stays as typed, so the person can correct it.
      EXPECT_EQ(form->emailField()->stringValue(), c.text);
    }
  }
  // Creating a free account stays inside the window: not one of the cases asks the navigator for a
  // page.
  EXPECT_TRUE(routes.empty());
}

TEST_F(CreateAccountTest, PremiumOpensTheCartWithTheAddressEncodedAsAQueryValue) {
  form->emailField()->setStringValue("a.b+c@mail.io");
  form->createPremiumButton()->performClick();
  // The route is queued rather than opened during the click, so the queue has to run before routes
  // is read.
  clock_.runUntilIdle();
  ASSERT_EQ(routes.size(), 1u);
  ASSERT_TRUE(routes[0].url());
  // The + of the address must become %2B, since a bare + in a query value is commonly read as a
  // blank, and @ becomes %40. Letters and dots stay as they are.
  EXPECT_EQ(*routes[0].url(),
            "https://signup.example/cart?utm_campaign=signup&utm_content=premium&utm_medium=app&utm_source=button"
            "&email=a.b%2Bc%40mail.io");
  // One call without text: a good address takes down an error left from an earlier try.
  EXPECT_EQ(output->banners, std::vector<std::optional<std::string>>{std::nullopt});

  form->emailField()->setStringValue("nope");
  form->createPremiumButton()->performClick();
  clock_.runUntilIdle();
  // Still the one route from before: a text that is not an address opens no page.
  EXPECT_EQ(routes.size(), 1u);

  form->hyperlinkTextFieldClicked(*form->loginHyperlink());
  EXPECT_EQ(output->shown, std::vector{LoginSubmoduleType::authorize()});
}

class VerificationTest : public testing::AccountScreensTest {
 protected:
  // Putting the form into a window makes it appear, and that sends the first create request. The
  // windows are collected so that each form stays on screen while its answer arrives.
  std::shared_ptr<VerificationViewForm> show(const std::string& email) {
    auto form = VerificationViewModuleBuilder::build(email, output, customer, defaults, events);
    windows.push_back(windowWith(form));
    return form;
  }
  std::shared_ptr<RecordingCreateOutput> output = std::make_shared<RecordingCreateOutput>();
  std::shared_ptr<testing::FakeCustomerInteractor> customer = std::make_shared<testing::FakeCustomerInteractor>();
  std::vector<std::shared_ptr<appkit::Window>> windows;
};

TEST_F(VerificationTest, OnlyAnAcceptedRequestRecordsAndShowsTheAddress) {
  const std::string error = system::Bundle::main()->localizedString("form.verification.error.undefined");
  struct Case {
    std::string name;
    Result<bool> answer;
    bool accepted;
  };
  // The middle case is a successful reply that carries false. It must be handled like an error, so
  // testing only whether the result succeeded would wrongly record the address.
  const Case cases[] = {
      {"accepted", true, true},
      {"success false", false, false},
      {"refused", Error(ErrorResponse{12, "taken"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Defaults, banners, requests and log are shared by all cases. A key left by the accepted case
    // would otherwise make the refused ones look as if they had stored it.
    defaults->removeObject(VerificationViewPresenter::verifiedEmailKey);
    output->banners.clear();
    customer->created.clear();
    customer->completions.clear();
    log.clear();
    auto form = show("new@mail.io");
    ASSERT_EQ(customer->created, std::vector<std::string>{"new@mail.io"});  // once, on appearing
    customer->completions[0](c.answer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("event statistic.create Value = ") +
                                                     (c.accepted ? "true" : "false")});
    if (c.accepted) {
      EXPECT_EQ(defaults->string(VerificationViewPresenter::verifiedEmailKey), "new@mail.io");
      EXPECT_EQ(form->textView()->string(),
                system::Bundle::main()->localizedString("form.verification.text") + "\n\nnew@mail.io");
      EXPECT_TRUE(output->banners.empty());
    } else {
      EXPECT_FALSE(defaults->contains(VerificationViewPresenter::verifiedEmailKey));
      // Without acceptance the text stays empty, so the screen never claims that a message went to
      // the address.
      EXPECT_EQ(form->textView()->string(), "");
      EXPECT_EQ(output->banners, std::vector<std::optional<std::string>>{error});
    }
  }
}

TEST_F(VerificationTest, TheTextShowsFiveLinesAtMost) {
  std::string address;
  // Makes 400 characters plus the 11 of the ending, far more than the lines left under the
  // explanation can hold.
  for (int i = 0; i < 80; ++i) address += "word ";
  auto form = show(address + "end@mail.io");
  customer->completions[0](true);
  // Layout has to run before the fragments are read. The limit applies to what is laid out;
  // string() still returns the whole text.
  windows.back()->updateIfNeeded();
  const auto& text = *form->textView();
  EXPECT_EQ(text.string(), system::Bundle::main()->localizedString("form.verification.text") + "\n\n" + address +
                               "end@mail.io");
  // Five lines in all, the empty one between the explanation and the
  // address included; the rest of the address is not laid out.
  std::set<double> lines;
  double tallest = 0;
  for (const auto& fragment : text.fragments()) {
    // Fragments on the same line share their lower edge, so a set counts lines and not fragments.
    lines.insert(fragment.frame.minY());
    tallest = std::max(tallest, fragment.frame.size.height);
  }
  EXPECT_GE(lines.size(), 3u);
  EXPECT_LE(lines.size(), 5u);
  // Checks the height as well, because an empty line might take room without leaving a fragment to
  // count.
  EXPECT_LE(text.contentHeight(), 5 * tallest);
  // The last fragment belongs to the address, so the limit has not used up all its lines on the
  // explanation.
  EXPECT_NE(text.fragments().back().text.find("word"), std::string::npos);
}

TEST_F(VerificationTest, ResendAsksAgainAndChangeGoesBackToAnEmptyScreen) {
  auto form = show("new@mail.io");
  form->hyperlinkTextFieldClicked(*form->resendHyperlink());
  EXPECT_EQ(customer->created.size(), 2u);
  // Answers arrive in the reverse order of the requests. Each is logged on its own, so an answer
  // must not depend on being the latest.
  customer->completions[1](true);
  customer->completions[0](true);
  EXPECT_EQ(log.lines().size(), 2u);
  form->hyperlinkTextFieldClicked(*form->changeHyperlink());
  EXPECT_EQ(output->shown, std::vector{LoginSubmoduleType::create()});
  // An answer for a screen that is gone is logged and nothing else.
  form->hyperlinkTextFieldClicked(*form->resendHyperlink());
  form->removeFromSuperview();
  // Gives up the test's own reference; with the form out of its window too, the answer below finds
  // no screen. The stored address was written by the earlier answers, so it is removed before that
  // answer to reveal any new write.
  form.reset();
  defaults->removeObject(VerificationViewPresenter::verifiedEmailKey);
  customer->completions[2](true);
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_FALSE(defaults->contains(VerificationViewPresenter::verifiedEmailKey));
}

using testing::PlainStack;

class LoginCoordinatorTest : public testing::AccountScreensTest {
 protected:
  LoginCoordinatorTest() {
    // Turned off so that plain forms here do not sign in by themselves with what storeCredentials
    // put into the keychain.
    LoginViewPresenter::autoRestorePending() = false;
    parts.keychain = keychain;
    parts.customer = customer;
    parts.defaults = defaults;
    parts.settings = &settings;
    parts.pages.webAppHost = "web.example";
    parts.endTunnel = [this] { ++tunnelsEnded; };
    parts.makeBanner = [] { return std::make_shared<NotificationPanelBanner>(); };
    parts.logger = &CometLogger::shared();
    parts.navigator = navigator;
    // Made last, when parts is filled. The parts stay in the fixture because several tests build a
    // fresh coordinator from them for each case or round.
    coordinator = LoginCoordinator::make(stack, session, parts);
  }
  void post(Route::Login type) {
    coordinator->navigate(Route::login(std::move(type)));
    clock_.runUntilIdle();
  }
  // Null when the topmost controller is not a sign-in window, for example when only the first
  // screen is on the stack.
  std::shared_ptr<LoginController> top() const {
    return std::dynamic_pointer_cast<LoginController>(stack->controllers.back());
  }
  // Loads the top window into a real window and lets its content settle.
  std::shared_ptr<LoginController> showTop() {
    auto controller = top();
    if (!controller) return nullptr;
    window = windowWith(controller->view());
    advance(1);
    return controller;
  }
  // Null both when the content is of another type and when there is none, as during a fade;
  // callers assert before they use it.
  template <typename T>
  std::shared_ptr<T> contentOf(const std::shared_ptr<LoginController>& controller) {
    return std::dynamic_pointer_cast<T>(controller->content());
  }
  // Fills both places a sign-in leaves traces in. The name typed and the account name differ on
  // purpose, so a test can see which one is used later. The queue is run so that the new record
  // has settled before a test subscribes or signs out.
  void storeCredentials() {
    keychain->set("jo@mail.io", LoginViewInteractor::userKey);
    keychain->set("account-7", LoginViewInteractor::usernameKey);
    keychain->set("pw", LoginViewInteractor::passwordKey);
    session->set(SessionRecord{"account-7", "pw", 3, 0, 0, "A", "R"});
    clock_.runUntilIdle();
  }

  std::shared_ptr<PlainStack> stack = std::make_shared<PlainStack>();
  std::shared_ptr<testing::FakeCustomerInteractor> customer = std::make_shared<testing::FakeCustomerInteractor>();
  int tunnelsEnded = 0;
  LoginModuleParts parts;
  std::shared_ptr<LoginCoordinator> coordinator;
  std::shared_ptr<appkit::Window> window;
};

TEST_F(LoginCoordinatorTest, RepeatedSignInRequestsAreDroppedWhileOneIsShown) {
  using K = Route::Login::Kind;
  struct Case {
    std::optional<Route::Login> current;
    Route::Login next;
    bool built;
  };
  const auto manual = Route::Login::authenticate("u", "p", true);
  // A plain request is dropped while a plain or a manual form is up, and a manual one only if
  // name, password and the automatic flag all match: changing "p" to "q" builds a new window. A
  // clear is carried out each time, even after another clear, because it has work to do beyond
  // showing a form.
  const Case cases[] = {
      {std::nullopt, K::authorize, true},
      {K::authorize, K::authorize, false},
      {K::refresh, K::authorize, true},
      {manual, K::authorize, false},
      {manual, manual, false},
      {manual, Route::Login::authenticate("u", "p", false), true},
      {manual, Route::Login::authenticate("u", "q", true), true},
      {K::authorize, K::clear, true},
      {K::clear, K::clear, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next.kind() == K::authenticate ? "authenticate" : "other");
    // A new coordinator has no current type, so each case starts without memory of the one before,
    // although the stack is shared.
    coordinator = LoginCoordinator::make(stack, session, parts);
    if (c.current) post(*c.current);
    // Holding the old controller keeps it alive, so a new one cannot get the same address and pass
    // for it in the comparison.
    const auto before = stack->controllers.back();
    post(c.next);
    EXPECT_EQ(stack->controllers.back() != before, c.built);
    EXPECT_EQ(stack->controllers.size(), 2u);  // always from the first screen
    if (c.built) {
      EXPECT_EQ(coordinator->currentType(), c.next);
    }
  }
  EXPECT_TRUE(coordinator->canHandle(Route::login(K::signout)));
  EXPECT_FALSE(coordinator->canHandle(Route::main(Route::Main::some)));
}

TEST_F(LoginCoordinatorTest, EachRouteShowsItsContentAndClearsWhatItAsks) {
  using K = Route::Login::Kind;
  using S = LoginSubmoduleType::Kind;
  struct Case {
    Route::Login route;
    std::optional<S> shown;
    bool recordCleared, credentialsCleared, tunnelEnded;
  };
  // The restore route shows the plain sign-in form, not a reset page. The columns rise in steps:
  // the first two routes clear nothing, refresh drops the record alone, and clear and authenticate
  // take record, credentials and tunnel together.
  const Case cases[] = {
      {K::authorize, S::authorize, false, false, false},
      {K::restore, S::authorize, false, false, false},
      // An expired token: the person signs in again over the tunnel they had.
      {K::refresh, S::authorize, true, false, false},
      {K::clear, S::authorizeManual, true, true, true},
      {Route::Login::authenticate("me", "pw2", false), S::authorizeManual, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.route.kind()));
    // Stored anew for each case, since an earlier route may have emptied everything and a later
    // check would then prove nothing.
    storeCredentials();
    tunnelsEnded = 0;
    coordinator = LoginCoordinator::make(stack, session, parts);
    post(c.route);
    auto controller = showTop();
    ASSERT_TRUE(controller);
    // Signed out, the tunnel would stay up with no screen that offers to end it.
    EXPECT_EQ(tunnelsEnded > 0, c.tunnelEnded);
    auto form = contentOf<LoginViewForm>(controller);
    ASSERT_TRUE(form);
    auto presenter = std::static_pointer_cast<LoginViewPresenter>(form->output());
    EXPECT_EQ(presenter->type().kind, *c.shown);
    EXPECT_EQ(session->currentRecord().has_value(), !c.recordCleared);
    // Cleared credentials remain as empty strings and not as missing entries, which is why the
    // value can be read without checking that it exists.
    EXPECT_EQ(*keychain->get(LoginViewInteractor::passwordKey), c.credentialsCleared ? "" : "pw");
    if (c.route.kind() == K::authenticate) {
      EXPECT_EQ(form->userField()->stringValue(), "me");
      EXPECT_EQ(form->passwordField()->stringValue(), "pw2");
    }
  }
  EXPECT_TRUE(routes.empty());
}

// The first answer that says the token expired posts `refresh`. Nobody
// signed out: the record goes as an expiry's, which the kill switch and the
// panes leave alone, and the tunnel is still up once the person has signed
// in again.
TEST_F(LoginCoordinatorTest, AnExpiredTokenAsksForASignInOverTheTunnelStillUp) {
  storeCredentials();
  std::vector<bool> absentAsLapsed;
  session->sessionEmitter().subscribe([&](const std::optional<SessionRecord>& record) {
    // The lapsed state is read inside the callback, so it must be set before the loss of the
    // record is published; a listener that decides on the spot would otherwise take an expiry for
    // a sign-out. Returning true keeps the subscription for the clear at the end.
    if (!record) absentAsLapsed.push_back(session->lapsed());
    return true;
  });
  post(Route::Login::Kind::refresh);
  auto controller = showTop();
  ASSERT_TRUE(controller);
  auto form = contentOf<LoginViewForm>(controller);
  ASSERT_TRUE(form);
  EXPECT_EQ(std::static_pointer_cast<LoginViewPresenter>(form->output())->type().kind,
            LoginSubmoduleType::Kind::authorize);
  EXPECT_EQ(tunnelsEnded, 0);
  EXPECT_EQ(absentAsLapsed, std::vector<bool>{true});

  // The sign-in stores its record and moves on to the main screen.
  session->set(SessionRecord{"account-7", "pw", 3, 0, 0, "A2", "R2"});
  std::dynamic_pointer_cast<LoginPresenter>(controller->output())->loginSucceeded(LoginSubmoduleType::authorize());
  clock_.runUntilIdle();
  EXPECT_EQ(routeTexts(), std::vector<std::string>{Route::main(Route::Main::some).description()});
  EXPECT_EQ(tunnelsEnded, 0);
  EXPECT_FALSE(session->lapsed());

  // An account that cannot sign in at all is signed out, tunnel and all.
  post(Route::Login::Kind::clear);
  ASSERT_TRUE(showTop());
  EXPECT_EQ(tunnelsEnded, 1);
  // Two losses were published: the first as an expiry, the second, from clear, as a real sign-out.
  EXPECT_EQ(absentAsLapsed, (std::vector<bool>{true, false}));
}

TEST_F(LoginCoordinatorTest, ContentSwitchesWithAFadeAndTheResetPageOpensOutside) {
  post(Route::Login::Kind::clear);
  auto controller = showTop();
  auto form = contentOf<LoginViewForm>(controller);
  ASSERT_TRUE(form);

  form->hyperlinkTextFieldClicked(*form->forgotPasswordHyperlink());
  clock_.runUntilIdle();
  // Resetting a password happens on an outside page, so the form stays where it was and only a
  // route is sent.
  EXPECT_EQ(controller->content(), form);
  EXPECT_EQ(routeTexts(), std::vector<std::string>{"navigate: https://web.example/forgot-password"});

  // Puts up a stale error, so the next step can show that switching content hides it.
  controller->showError("old");
  form->hyperlinkTextFieldClicked(*form->singUpHyperlink());
  EXPECT_TRUE(bannerOf(*controller)->isHidden());
  // During the fade the window has no content: the old form is given up at once and already has
  // alpha 0, but it leaves the view tree only when the duration is over. The next form is
  // installed at that point.
  EXPECT_EQ(controller->content(), nullptr);
  EXPECT_EQ(form->alphaValue(), 0);
  advance(LoginController::fadeOutDuration);
  EXPECT_FALSE(form->superview());
  ASSERT_TRUE(contentOf<CreateAccountViewForm>(controller));

  controller->present(LoginSubmoduleType::createPremium());
  advance(LoginController::fadeOutDuration);
  // This type has no form in the window, so the content stays empty even after the fade, where the
  // earlier switch had its form by then.
  EXPECT_EQ(controller->content(), nullptr);
}

// What the server says about a refused sign-in may be a long sentence:
// the banner grows to show every word of it above the logo, and shrinks
// back once it is hidden.
TEST_F(LoginCoordinatorTest, ALongErrorFromTheServerShowsWholeInABannerThatGrows) {
  post(Route::Login::Kind::clear);
  auto controller = showTop();
  auto form = contentOf<LoginViewForm>(controller);
  ASSERT_TRUE(form);
  const std::string sentence =
      "Your account was locked after too many attempts to sign in with a wrong password. Reset your password "
      "with the link we sent to your e-mail address, or write to our support team.";
  // Hands the failure straight to the presenter, so no attempt through an interactor is needed to
  // get the server's sentence into the banner.
  std::static_pointer_cast<LoginViewPresenter>(form->output())
      ->loginFailed(Error(LoginInteractorError::fromResponse({1003, sentence})));
  window->updateIfNeeded();

  auto banner = bannerOf(*controller);
  ASSERT_FALSE(banner->isHidden());
  const auto& text = *banner->notificationTextView();
  auto shown = std::dynamic_pointer_cast<quartz::TextLayer>(appkit::test::textLayerOf(text));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->string(), sentence) << "every word is drawn";
  // The expected count is measured with the banner's own font and width and not written down as a
  // number, so it follows changes of either. Requiring more than two lines makes sure that the
  // sentence really needs a taller banner.
  const int lines = quartz::measureWrappedText(sentence, text.font(), text.bounds().width()).lines;
  ASSERT_GT(lines, 2);
  // Banner and logo sit in different parents, so both are brought into window coordinates before
  // they are compared. The y axis points up: the logo lies below when its top does not exceed the
  // strip's lower edge.
  const auto inWindow = [](const appkit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
  const auto strip = inWindow(*banner);
  EXPECT_GT(strip.height(), 42);
  EXPECT_LE(inWindow(*controller->logotype()).maxY(), strip.minY()) << "the logo moves down under the banner";

  // In the picture: as many lines in the error's colour as the sentence
  // takes, all inside the strip and clear of its lower edge.
  auto drawn = appkit::renderWindow(*window);
  ASSERT_TRUE(drawn.isSuccess());
  const auto& shot = drawn.value();
  // Start inverted, so the first inked pixel sets both edges. Should nothing be drawn, the count
  // of bands fails first.
  int left = shot.width, right = -1;
  // Tells whether a row holds a clearly red pixel and widens left and right on the way. The limit
  // on green keeps out white and other light pixels, which have a high red part too.
  auto errorInk = [&](int y) {
    bool found = false;
    for (int x = 0; x < shot.width; ++x) {
      const auto c = shot.colorAt(x, y);
      if (c.red < 0.7 || c.green > 0.4) continue;
      found = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    return found;
  };
  // The form's red underlines lie far below: only the strip and the gap
  // under it, down to the logo, are looked at.
  int bands = 0, lowest = shot.height;
  bool inked = false;
  // Goes from the top of the strip downwards and 10 rows past its lower edge, so text that runs
  // out of the banner is still found. A band begins where an inked row follows a clean one: three
  // lines of text with gaps between them count as 3. The last inked row met is the lowest.
  for (int y = static_cast<int>(strip.maxY()) - 1; y >= static_cast<int>(strip.minY()) - 10; --y) {
    const bool ink = errorInk(y);
    if (ink && !inked) ++bands;
    if (ink) lowest = y;
    inked = ink;
  }
  EXPECT_EQ(bands, lines);
  EXPECT_GE(lowest, strip.minY() + 4) << "the last line touches the banner's edge or runs past it";
  EXPECT_GE(left, strip.minX() + 8) << "the lines keep off the window's sides";
  EXPECT_LE(right, strip.maxX() - 8);

  controller->showError(std::nullopt);
  window->updateIfNeeded();
  EXPECT_EQ(banner->frame().height(), 42) << "a hidden banner takes its usual height";
}

TEST_F(LoginCoordinatorTest, SigningOutEmptiesTheCredentialsAndTheRecordAndEndsTheTunnel) {
  // The second round checks that a sign-out works again after the credentials and the record have
  // been stored anew. The tunnel counter is not reset, so it has to equal the round.
  for (int round = 1; round <= 2; ++round) {
    storeCredentials();
    std::vector<std::optional<SessionRecord>> published;
    // Returns false to end the subscription after one record. The vector belongs to this round, so
    // a listener that stayed on would write to it after it is gone.
    session->sessionEmitter().subscribe([&](const auto& record) { return published.push_back(record), false; });
    log.clear();
    coordinator = LoginCoordinator::make(stack, session, parts);
    post(Route::Login::Kind::signout);
    EXPECT_EQ(tunnelsEnded, round);
    for (const char* key : {LoginViewInteractor::userKey, LoginViewInteractor::usernameKey,
                            LoginViewInteractor::passwordKey, Session::recordKey}) {
      EXPECT_EQ(keychain->get(key), "") << key;
    }
    EXPECT_EQ(published, std::vector<std::optional<SessionRecord>>{std::nullopt});
    // The order matters as well as the content: first the outcome, then the keychain, then the
    // record.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"event statistic.logout Value = true",
                                                     "event source Keychain = Clear", "event source Record = Clear"}));
    EXPECT_EQ(stack->controllers.size(), 1u);  // the window comes with the session's loss
  }
}

TEST_F(LoginCoordinatorTest, SignOutWithPrefillAsksToSignInAgainWithTheValuesReadBefore) {
  storeCredentials();
  post(Route::Login::Kind::signoutPrefill);
  post(Route::Login::Kind::signoutPrefill);
  ASSERT_EQ(routes.size(), 2u);
  // The values must be read before the sign-out empties them. The second request finds nothing
  // left and asks with two empty strings. The account name is used, not the address typed, and
  // false keeps the filled form from submitting by itself.
  EXPECT_EQ(*routes[0].loginType(), Route::Login::authenticate("account-7", "pw", false));
  EXPECT_EQ(*routes[1].loginType(), Route::Login::authenticate("", "", false));
  EXPECT_EQ(keychain->get(LoginViewInteractor::passwordKey), "");
}

TEST_F(LoginCoordinatorTest, ASignInMovesOnToTheMainScreenAskingToVerifyOnlyAfterAFilledInForm) {
  post(Route::Login::Kind::clear);
  // Held by the test, so it stays usable after the coordinator is dropped below.
  auto presenter = std::dynamic_pointer_cast<LoginPresenter>(top()->output());
  ASSERT_TRUE(presenter);
  presenter->loginSucceeded(LoginSubmoduleType::authorizeManual("jo", "pw", true));
  presenter->loginSucceeded(LoginSubmoduleType::authorize());
  clock_.runUntilIdle();
  ASSERT_EQ(routes.size(), 2u);
  // A filled-in form leads to the verifying variant of the main screen and a plain one to the
  // ordinary variant. The choice comes from the type that the form reported with its success.
  EXPECT_EQ(*routes[0].mainType(), Route::Main::verifyAutologin);
  EXPECT_EQ(*routes[1].mainType(), Route::Main::some);
  // Without the coordinator nothing is posted.
  coordinator.reset();
  presenter->loginSucceeded(LoginSubmoduleType::authorize());
  clock_.runUntilIdle();
  EXPECT_EQ(routes.size(), 2u);
}

TEST_F(LoginCoordinatorTest, TheBackgroundFollowsTheDockedSetting) {
  post(Route::Login::Kind::clear);
  auto controller = showTop();
  EXPECT_EQ(controller->backgroundView()->isDocked, true);  // no settings record
  // Emitted on the main queue, the change is visible at once, without running the clock; the next
  // test covers the other case.
  settings.isDockedEmitter.emit(false);
  EXPECT_EQ(controller->backgroundView()->isDocked, false);
}

// A style may be told on any thread; the window changes on the main queue.
TEST_F(LoginCoordinatorTest, AStyleToldOffTheMainQueueReachesTheBackgroundThere) {
  testing::OffMainChange change(settings.isDockedEmitter);
  post(Route::Login::Kind::clear);
  auto controller = showTop();
  // make reports whether the change was carried out, and without that the check below would pass
  // for the wrong reason. The background must still be docked right after it and change only once
  // the main queue has run.
  ASSERT_TRUE(change.make([&] { settings.isDockedEmitter.emit(false); }));
  EXPECT_EQ(controller->backgroundView()->isDocked, true) << "changed on the emitting thread";
  clock_.runUntilIdle();
  EXPECT_EQ(controller->backgroundView()->isDocked, false);
}

}  // namespace
}  // namespace vessora
