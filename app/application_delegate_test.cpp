/*
 * Drives the delegate through the shared application object and checks what comes out as lines in
 * one journal. Fake launch steps, containers and recording coordinators all write to that journal,
 * while the ApplicationCoordinator between them is built by its own make(). Time stands still
 * until a test moves the manual clock, so delayed and posted work runs only when asked for. Tests
 * empty the journal after launch to see just the lines of the action under test.
 */
#include "app/application_delegate.h"

#include <gtest/gtest.h>

#include "api/api_settings.h"
#include "app/application_coordinator.h"
#include "app/application_menu.h"
#include "app/shell_test_support.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/clock.h"

namespace vessora {
namespace {

using testing::accepting;
using testing::RecordingCoordinator;
using Lines = std::vector<std::string>;
using Case = Route::Case;

class ApplicationDelegateTest : public ::testing::Test {
 protected:
  ApplicationDelegateTest() {
    // The application object is shared by the whole process, so each test starts from a fresh one;
    // the handler must be set after the reset to land on it.
    appkit::Application::resetShared();
    appkit::Application::shared().setTerminationHandler([this] { journal->push_back("terminated"); });
  }

  LaunchSteps steps() {
    LaunchSteps steps;
    auto note = [this](const char* line) { return [this, line] { journal->push_back(line); }; };
    steps.recordEnvironment = note("environment");
    steps.tellLauncher = note("launcher");
    steps.registerNetworkPlugins = note("plugins");
    steps.openStoreAndAttachSinks = note("store and sinks");
    // The null status item travels on to makeWindowStyle, which ignores it here.
    steps.makeStatusItem = [this] {
      journal->push_back("status item");
      return nullptr;
    };
    steps.makeWindowStyle = [this](const auto&) {
      journal->push_back("window style");
      return containers;
    };
    steps.makeCoordinator = [this](const auto& containers, const auto& host) {
      journal->push_back("coordinator");
      ApplicationCoordinator::Parts parts;
      parts.containers = containers;
      parts.host = host;
      parts.navigator = navigator;
      // The hive takes only its own route and the screen factory below answers only login and
      // main. A customer route therefore finds no taker until a screen exists.
      parts.hive = std::make_shared<RecordingCoordinator>("hive", journal, accepting({Case::hive}));
      parts.makeScreenCoordinator = [this](const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
        if (!route.is(Case::login) && !route.is(Case::main)) return nullptr;
        return std::make_shared<RecordingCoordinator>("screen", journal, accepting({Case::login, Case::main,
                                                                                     Case::customer}));
      };
      return ApplicationCoordinator::make(parts);
    };
    return steps;
  }

  std::shared_ptr<ApplicationDelegate> launch() {
    auto delegate = std::make_shared<ApplicationDelegate>(steps(), navigator);
    delegate->linkKey = ApiSettings::shared().apiKey;
    // The delegate must be in place before finishLaunching(), since that call is what leads to
    // setup().
    appkit::Application::shared().setDelegate(delegate);
    appkit::Application::shared().finishLaunching();
    return delegate;
  }

  // Returns the lines so far and leaves the journal empty, so each check covers only what happened
  // since the last one.
  Lines take() { return std::exchange(*journal, {}); }

  dispatch::ManualClockScope time;
  const Navigator navigator;
  // Declared before the containers, whose initializer reads it; members are initialized in
  // declaration order.
  testing::Journal journal = std::make_shared<Lines>();
  std::shared_ptr<testing::FakeContainers> containers = std::make_shared<testing::FakeContainers>(journal);
};

TEST_F(ApplicationDelegateTest, TheLaunchSequenceRunsItsStepsInOrderAndShowsASecondLater) {
  auto delegate = launch();
  EXPECT_EQ(take(), (Lines{"environment", "launcher", "plugins", "store and sinks", "status item", "window style",
                           "coordinator", "hive hive(check)"}));
  // The two advances add up to 1.1 s, on either side of the 1.0 s showDelay: nothing at 0.9, the
  // popover after it.
  time.advance(dispatch::seconds(0.9));
  EXPECT_EQ(take(), Lines{});
  time.advance(dispatch::seconds(0.2));
  EXPECT_EQ(take(), Lines{"show popover"});
}

TEST_F(ApplicationDelegateTest, ReopenShowsAtOnce) {
  auto delegate = launch();
  // Runs what the launch left queued and drops its lines, so the one line checked below comes from
  // reopen().
  time.runUntilIdle();
  take();
  appkit::Application::shared().reopen();
  EXPECT_EQ(take(), Lines{"show popover"});
}

TEST_F(ApplicationDelegateTest, GoingInactiveIsTracedOnStandardOutputOnce) {
  auto delegate = launch();
  auto& application = appkit::Application::shared();
  // The application must be active first for the first deactivate() to be a change; the second
  // finds it already inactive and prints nothing.
  application.activate();
  ::testing::internal::CaptureStdout();
  application.deactivate();
  application.deactivate();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "resign active\n");
}

TEST_F(ApplicationDelegateTest, OnlyTheFirstURLCountsAndAParsedOneShowsFirst) {
  auto delegate = launch();
  take();
  // The second link would be accepted on its own, as the next call shows, but the delegate parses
  // only the front one and stops there.
  delegate->applicationOpenURLs({"https://vessora.net", "vessoravpn://customer"});
  EXPECT_EQ(take(), Lines{});
  delegate->applicationOpenURLs({"vessoravpn://customer"});
  EXPECT_EQ(take(), Lines{"show popover"});  // nobody takes customer here
  delegate->applicationOpenURLs({"VESSORAVPN://customer"});
  take();
  delegate->applicationOpenURLs({});
  EXPECT_EQ(take(), Lines{});
}

TEST_F(ApplicationDelegateTest, TerminationWaitsForTheQuitSequenceAndEveryQuitTakesThatRoad) {
  auto delegate = launch();
  take();
  auto& application = appkit::Application::shared();
  // The delegate answers "later" and starts the quit, so no "terminated" line appears until the
  // queue runs and quitEnded() replies.
  application.terminate();  // the system asks (log-out, a signal)
  EXPECT_TRUE(application.isAwaitingTerminationReply());
  EXPECT_EQ(take(), Lines{});
  time.runUntilIdle();  // no kill switch, no tunnel: the sequence ends at once
  EXPECT_EQ(take(), (Lines{"terminated"}));
  EXPECT_TRUE(application.isTerminated());
}

TEST_F(ApplicationDelegateTest, QuitFromTheMenuEndsInOneTermination) {
  auto delegate = launch();
  take();
  // The menu holds its own copy of the navigator; its quit route still reaches the coordinator
  // because copies share the destination the delegate set.
  auto menu = appkit::make<ApplicationMenu>(navigator);
  auto& application = appkit::Application::shared();
  application.setMainMenu(menu->menu());
  // Ctrl+Q as the desktop reads it (its Ctrl is the command key), in a
  // window that has no use for the key itself.
  auto window = appkit::make<appkit::Window>(appkit::Rect{0, 0, 300, 400}, appkit::style::borderless);
  window->makeKeyAndOrderFront();
  application.sendEvent(
      appkit::Event::key(appkit::EventType::keyDown, window, appkit::keycode::q, "q", appkit::modifier::command));
  EXPECT_EQ(take(), Lines{});  // posted, handled later
  // No request is waiting on this road, so quitEnded() calls terminate() itself. The delegate is
  // then asked, finds the quit ended and agrees, which leaves a single line.
  time.runUntilIdle();
  EXPECT_EQ(take(), (Lines{"terminated"}));
  EXPECT_EQ(delegate->applicationShouldTerminate(), appkit::TerminateReply::now);
}

TEST_F(ApplicationDelegateTest, ASignInLinkWhileSignedInAsksFirst) {
  auto delegate = launch();
  take();
  delegate->isSignedIn = [] { return true; };
  std::function<void(bool)> answer;
  // Keeps the callback instead of answering, so the test can play the user and choose the moment.
  delegate->confirmSessionReplacement = [&](std::function<void(bool)> a) { answer = std::move(a); };
  delegate->applicationOpenURLs({"vessoravpn://customer"});  // not a sign-in: no question
  EXPECT_FALSE(answer);
  take();
  const auto link = testing::authLink("ann:pw", ApiSettings::shared().apiKey);
  delegate->applicationOpenURLs({link});
  ASSERT_TRUE(answer);
  EXPECT_EQ(take(), Lines{});
  // A refusal drops the link for good: opening it again below asks a new question, which replaces
  // the stored callback.
  answer(false);
  EXPECT_EQ(take(), Lines{});
  delegate->applicationOpenURLs({link});
  answer(true);
  EXPECT_EQ(take(), (Lines{"show popover", "screen start", "screen login(authenticate)"}));
}

TEST_F(ApplicationDelegateTest, AValidSignInLinkShowsThenAuthenticates) {
  auto delegate = launch();
  take();
  // isSignedIn is unset here, so no question is asked. The login route makes the screen
  // coordinator, which is started before it receives the route.
  delegate->applicationOpenURLs({testing::authLink("ann:pw", ApiSettings::shared().apiKey)});
  EXPECT_EQ(take(), (Lines{"show popover", "screen start", "screen login(authenticate)"}));
}

}  // namespace
}  // namespace vessora
