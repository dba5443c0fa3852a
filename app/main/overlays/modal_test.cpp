/*
 * Tests the dialog's coordinator, presenter and controller together in a real window, from a
 * posted route to the state of the controls. Routes the dialog posts are collected by the
 * fixture's navigator, and button events are read from a log recorder shared by the tests. One
 * test puts the coordinator inside an application coordinator with recording handlers, to see
 * which routes get past the dialog.
 */
#include <gtest/gtest.h>

#include "app/application_coordinator.h"
#include "app/main/overlays/modal_controller.h"
#include "app/main/overlays/modal_coordinator.h"
#include "app/main/overlays/modal_presenter.h"
#include "app/main/overlays/test/overlay_test_support.h"
#include "app/shell_test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/layer.h"
#include "foundation/logging/shared_log_recorder.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/views/image_view.h"

namespace vessora {
namespace {

using Settings = Route::ModalSettings;
using Lines = std::vector<std::string>;

class ModalTest : public testing::OverlayTest {
 protected:
  // The recorder outlives a single test, so lines left by earlier ones are dropped before the
  // exact comparisons below.
  ModalTest() { testing::SharedLogRecorder::attached().clear(); }

  std::shared_ptr<ModalController> dialog() { return coordinator->controller(); }
  // Asks before navigating, as a coordinator's caller does, and lays the window out so that frames
  // can be read. A failed assertion leaves only this helper, not the test that called it.
  void post(const Settings& settings) {
    ASSERT_TRUE(coordinator->canHandle(Route::modal(settings)));
    coordinator->navigate(Route::modal(settings));
    window()->updateIfNeeded();
  }

  // The container and navigator belong to the base class, so they exist by the time this
  // initializer runs.
  std::shared_ptr<ModalCoordinator> coordinator =
      std::make_shared<ModalCoordinator>(container->stackManager(), &CometLogger::shared(), navigator);
};

TEST_F(ModalTest, EachKindRendersItsControlsAndItsButtonColour) {
  const quartz::Color green = ModalController::green, orange = ModalController::orange;
  // An absent title, description or button text means that its control must be hidden. The
  // description height is the layout constant: 60 for these short texts without a picture, 0 when
  // a picture is shown.
  const struct {
    const char* name;
    Settings settings;
    bool closeShown, imageShown;
    std::optional<std::string> title, description, button;
    double descriptionHeight;
    std::optional<quartz::Color> buttonColour;
    std::optional<std::string> action;
  } cases[] = {
      {"closable", Settings::makeClosable("T", "D", "B", "https://example.org/a"), true, false, "T", "D", "B", 60.0,
       green, "https://example.org/a"},
      {"modal", Settings::makeModal("T", "D", "B", std::nullopt), false, false, "T", "D", "B", 60.0, orange,
       std::nullopt},
      {"notification closable", Settings::makeNotification(true, "N"), true, false, std::nullopt, "N", std::nullopt,
       60.0, std::nullopt, std::nullopt},
      {"notification fixed", Settings::makeNotification(false, "N"), false, false, std::nullopt, "N", std::nullopt,
       60.0, std::nullopt, std::nullopt},
      {"image", Settings::makeImage("connection.lock", "T", "B", "https://example.org/i"), true, true, "T", "", "B",
       0.0, green, "https://example.org/i"},
      {"image without picture", Settings::makeImage("no.such.image", "T", "B", std::nullopt), true, false, "T", "", "B",
       60.0, green, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh coordinator each time: a shown dialog absorbs the next one.
    coordinator = std::make_shared<ModalCoordinator>(container->stackManager(), &CometLogger::shared(), navigator);
    post(c.settings);
    auto d = dialog();
    ASSERT_TRUE(coordinator->isDialogShown());
    EXPECT_EQ(!d->closeButton()->isHidden(), c.closeShown);
    EXPECT_EQ(!d->imageView()->isHidden(), c.imageShown);
    EXPECT_EQ(d->titleField()->isHidden(), !c.title);
    // A hidden field must be empty too, so no text of another dialog stays in it.
    EXPECT_EQ(d->titleField()->stringValue(), c.title.value_or(""));
    EXPECT_EQ(d->descriptionField()->isHidden(), !c.description);
    EXPECT_EQ(d->descriptionField()->stringValue(), c.description.value_or(""));
    EXPECT_EQ(d->descriptionHeight()->constant(), c.descriptionHeight);
    EXPECT_EQ(d->actionButton()->isHidden(), !c.button);
    if (c.button) {
      EXPECT_EQ(d->actionButton()->title(), *c.button);
      EXPECT_EQ(d->actionButton()->backgroundNormalColor(), c.buttonColour);
      EXPECT_EQ(d->actionButton()->backgroundHighlightColor(), c.buttonColour);
    }
    EXPECT_EQ(coordinator->modalModule()->actionUrl(), c.action);
    // The coordinator is replaced in the next round, and the new one could not take this dialog
    // off the screen.
    coordinator->modalModule()->close();
  }
}

TEST_F(ModalTest, TheDialogCoversTheTopScreenAndLeavesTheHeaderAreaAlone) {
  post(Settings::makeClosable("T", "D", "B", std::nullopt));
  EXPECT_EQ(dialog()->parent(), screen);
  EXPECT_EQ(dialog()->view()->superview(), screen->view());
  // The frame is in the superview's coordinates, so matching the screen's bounds means the dialog
  // covers the screen exactly and reaches nothing outside it.
  EXPECT_EQ(dialog()->view()->frame(), screen->view()->bounds());
  EXPECT_EQ(dialog()->view()->frame().size, (appkit::Size{windowContentWidth, windowContentHeight}));
  EXPECT_EQ(dialog()->view()->layer()->backgroundColor(), ModalController::background);
  // Text from a customer record is shown as it is, not read as markup.
  coordinator->modalModule()->close();
  post(Settings::makeNotification(true, "<b>50%</b> [left](https://x)"));
  EXPECT_EQ(dialog()->descriptionField()->stringValue(), "<b>50%</b> [left](https://x)");
}

TEST_F(ModalTest, ALongDescriptionWrapsInItsBoxAtItsOwnFont) {
  post(Settings::makeNotification(true, "Your password was changed on another device. Please sign in again to go on "
                                        "using your account on this computer."));
  const auto& field = *dialog()->descriptionField();
  EXPECT_EQ(field.font().pointSize, 13) << "more lines, not smaller letters";
  // Measures the text at the field's actual width, so the test fails if the message happens to fit
  // on one line and nothing was wrapped.
  EXPECT_GT(quartz::measureWrappedText(field.stringValue(), field.font(), field.frame().width()).lines, 1);
  EXPECT_EQ(field.expansionFrameWithFrame(field.frame()), appkit::Rect{}) << "every line inside the box";
}

TEST_F(ModalTest, AShownDialogAbsorbsTheNextOneAndSwallowsServersAndConnect) {
  post(Settings::makeModal("first", "D", "B", std::nullopt));
  // The coordinator accepts this route, as post() asserts, but navigate() drops it because a
  // dialog is up. The title and the hidden close icon checked below are therefore still those of
  // the first dialog.
  post(Settings::makeClosable("second", "D", "B", "https://example.org/"));
  EXPECT_EQ(dialog()->titleField()->stringValue(), "first");
  EXPECT_EQ(dialog()->closeButton()->isHidden(), true);
  for (const Route& route : {Route::servers, Route::connect}) {
    EXPECT_TRUE(coordinator->canHandle(route)) << route.description();
    coordinator->navigate(route);
    EXPECT_TRUE(coordinator->isDialogShown());
  }
  coordinator->modalModule()->close();
  // With the dialog gone the same two routes are refused, which leaves them to the screens' own
  // handler.
  EXPECT_FALSE(coordinator->canHandle(Route::servers));
  EXPECT_FALSE(coordinator->canHandle(Route::connect));
}

TEST_F(ModalTest, EveryOtherRouteItIsAskedAboutClosesItAndPassesOn) {
  const Route routes[] = {Route::menu, Route::notification, Route::back, Route::preference(std::nullopt),
                          Route::customer, Route::tutorial, Route::dock, Route::undock, Route::disconnect,
                          Route::login(Route::Login::Kind::signoutPrefill), Route::main(Route::Main::some)};
  for (const auto& route : routes) {
    SCOPED_TRACE(route.description());
    // Each round shows the dialog again on the same coordinator, so this also checks that a dialog
    // closed by a route can be reopened.
    post(Settings::makeNotification(false, "stuck"));
    ASSERT_TRUE(coordinator->isDialogShown());
    // The question alone closes the dialog; navigate() is not called for a route that is refused.
    EXPECT_FALSE(coordinator->canHandle(route));
    EXPECT_FALSE(coordinator->isDialogShown());
    EXPECT_EQ(dialog()->view()->superview(), nullptr);
    EXPECT_TRUE(screen->children().empty());
  }
}

// Checks the order in which handlers are asked: the dialog comes first, and what it refuses must
// go on to the notification or main handler. The journal records what reaches those two.
TEST_F(ModalTest, ThroughTheApplicationCoordinatorARouteThatClosesTheDialogStillReachesItsHandler) {
  auto journal = std::make_shared<Lines>();
  ApplicationCoordinator::Parts parts;
  parts.modal = coordinator;
  parts.notification = std::make_shared<testing::RecordingCoordinator>("notification", journal,
                                                                       testing::accepting({Route::Case::notification}));
  auto main = std::make_shared<testing::RecordingCoordinator>(
      "main", journal, testing::accepting({Route::Case::main, Route::Case::connect, Route::Case::servers}));
  parts.makeScreenCoordinator = [main](const Route&) { return main; };
  auto application = ApplicationCoordinator::make(parts);
  // Makes the main coordinator current, so that connect and servers have a handler they would
  // reach without the dialog. The journal is cleared afterwards to leave this step out of the
  // comparison.
  application->navigate(Route::main(Route::Main::some));
  journal->clear();

  application->navigate(Route::modal(Settings::makeModal("T", "D", "B", std::nullopt)));
  application->navigate(Route::connect);
  application->navigate(Route::servers);
  EXPECT_TRUE(journal->empty()) << "swallowed while the dialog is up";
  // The dialog closes when asked about this route and refuses it, so the notification handler
  // receives it in the same call. The connect after it then reaches main, unlike the one above.
  application->navigate(Route::notification);
  EXPECT_FALSE(coordinator->isDialogShown());
  application->navigate(Route::connect);
  EXPECT_EQ(*journal, (Lines{"notification notification", "main connect"}));
}

TEST_F(ModalTest, TheCloseIconClosesAndTheButtonRecordsOneEventAndOpensTheLinkWhileStayingOpen) {
  post(Settings::makeClosable("T", "D", "Upgrade", "https://example.org/pricing?token=t"));
  dialog()->actionButton()->performClick();
  // The route's description shows the link without its query, so the token does not appear here.
  // posted() runs the main queue first and empties the list, which lets the last check start from
  // nothing.
  EXPECT_EQ(posted(), (Lines{"navigate: https://example.org/pricing"}));
  EXPECT_EQ(testing::SharedLogRecorder::attached().lines(),
            (Lines{"event statistic.upgradeButton [screen_id = overlay]"}));
  EXPECT_TRUE(coordinator->isDialogShown());

  const auto close = dialog()->closeButton()->frame();
  // The icon's frame is in its superview's coordinates, so the superview converts the centre to
  // the window coordinates that the click needs.
  click(window(), dialog()->closeButton()->superview()->convertPointToView({close.midX(), close.midY()}, nullptr));
  EXPECT_FALSE(coordinator->isDialogShown());

  // Without a link the button does nothing.
  post(Settings::makeModal("T", "D", "B", std::nullopt));
  // The earlier dialog's link must be gone by now: showing this one replaced it with none,
  // although the presenter is the same.
  dialog()->actionButton()->performClick();
  EXPECT_TRUE(posted().empty());
}

TEST_F(ModalTest, TheButtonPostsNothingOnceTheCoordinatorIsGone) {
  post(Settings::makeClosable("T", "D", "B", "https://example.org/"));
  // This copy keeps the presenter alive past its coordinator, so the press runs with an expired
  // output.
  auto presenter = coordinator->modalModule();
  coordinator.reset();
  presenter->performAction();
  EXPECT_TRUE(posted().empty());
  // No event is expected either, because the presenter checks its output before it records the
  // press.
  EXPECT_TRUE(testing::SharedLogRecorder::attached().lines().empty());
}

TEST_F(ModalTest, WithoutAStackTheDialogStaysHiddenAndLaterRoutesSeeItHidden) {
  // An empty weak pointer stands for a window whose stack is gone, so the dialog has no screen to
  // attach to.
  auto orphan = std::make_shared<ModalCoordinator>(std::weak_ptr<ViewControllersStackManager>{}, &CometLogger::shared(),
                                                   navigator);
  orphan->navigate(Route::modal(Settings::makeNotification(false, "N")));
  EXPECT_FALSE(orphan->isDialogShown());
  // Being shown depends on having a parent, not on having been asked to show. A dialog that never
  // got onto a screen therefore must not swallow connect.
  EXPECT_FALSE(orphan->canHandle(Route::connect));
}

}  // namespace
}  // namespace vessora
