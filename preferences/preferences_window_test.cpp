/*
 * Drives the preferences window through its coordinator: routes go in, and the tests then look at
 * the pane shown, the selected segment, the window's frame and the logged events. The fixture
 * gives the coordinator a function that builds the services, so a changed field can reach the next
 * window. Time runs on a test clock, which has to be advanced before a cross-fade ends. Events
 * pile up until takeEvents() collects them, so the tests that check events empty the list just
 * before the step they are about.
 */
#include "preferences/preferences_window.h"

#include "platform/appkit/screen.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/image.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_coordinator.h"
#include "preferences/test/preferences_test_support.h"
#include "ui/controls/views/bottom_view.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/buttons/segmented_control.h"

namespace vessora {
namespace {

using Tab = Route::Preference;

class PreferencesWindowTest : public testing::PreferencesTest {
 protected:
  // The customer feed and the defaults are shared pointers, so successive windows see the same
  // customer and the same stored frame. The system flag is copied as it stands at the call.
  PreferencesServices windowServices() {
    auto s = services();
    s.customers = customers_;
    s.defaults = defaults_;
    s.modernSystem = modern_;
    return s;
  }
  // Members are initialised in declaration order, so the coordinator exists before customers_,
  // defaults_ and modern_. Its function reads those through `this` and therefore must not run
  // until the fixture is complete.
  std::shared_ptr<PreferencesCoordinator> coordinator_ =
      std::make_shared<PreferencesCoordinator>([this] { return windowServices(); }, "LAUNCH");

  std::shared_ptr<PreferencesViewController> controller() { return coordinator_->window()->viewController(); }
  // Advances one second, well past the 0.25 s cross-fade, so the answer is the pane left after any
  // switch. Empty when the container holds no pane. Needs an open window, because controller()
  // goes through window() unchecked.
  std::string shown() {
    clock_.advance(std::chrono::seconds(1));
    auto pane = controller()->shownPane();
    return pane ? pane->preferencePaneIdentifier().rawValue : "";
  }

  std::shared_ptr<testing::FakeCustomerModule> customers_ = std::make_shared<testing::FakeCustomerModule>();
  std::shared_ptr<system::UserDefaults> defaults_ =
      std::make_shared<system::UserDefaults>(folder_.path() / "defaults.json");
  bool modern_ = true;
};

TEST_F(PreferencesWindowTest, RoutesOpenTheirPane) {
  // The last route that names a tab decides. A route without one opens General on a new window but
  // leaves an open window alone: logs followed by no tab still ends on Support, segment 4.
  const struct {
    std::vector<std::optional<Tab>> routes;
    std::string pane;
    int segment;
  } cases[] = {
      {{std::nullopt}, "General", 0},
      {{Tab::logs}, "Support", 4},
      {{Tab::logs, std::nullopt}, "Support", 4},
      {{Tab::account}, "Account", 3},
      {{Tab::protocol, Tab::options}, "General", 0},
      {{Tab::options, Tab::protocol}, "Protocol", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane);
    coordinator_->closeWindow();
    for (const auto& tab : c.routes) coordinator_->navigate(Route::preference(tab));
    EXPECT_EQ(shown(), c.pane);
    EXPECT_EQ(controller()->segmentedControl()->index(), c.segment);
    EXPECT_EQ(controller()->activeTabIndex(), c.segment);
    EXPECT_TRUE(coordinator_->window()->window()->isVisible());
  }
}

TEST_F(PreferencesWindowTest, TabsMapToPanesInWindowOrder) {
  coordinator_->navigate(Route::preference(std::nullopt));
  std::vector<std::string> labels;
  for (const auto& pane : controller()->preferencePanes()) labels.push_back(pane->preferencePaneIdentifier().rawValue);
  EXPECT_EQ(labels, (std::vector<std::string>{"General", "Protocol", "Application", "Account", "Support"}));
  EXPECT_EQ(controller()->segmentedControl()->segments().size(), 5u);
  EXPECT_FALSE(coordinator_->canHandle(Route::show));
  EXPECT_TRUE(coordinator_->canHandle(Route::preference(Tab::logs)));

  // Picking a segment shows its pane; picking it again changes nothing.
  for (int tab : {2, 2, 4}) {
    controller()->segmentedControl()->setIndex(tab, true);
    EXPECT_EQ(shown(), controller()->preferencePanes()[static_cast<size_t>(tab)]->preferencePaneIdentifier().rawValue);
    // The call to shown() above has already run the fade out, so one view is left even though two
    // share the container during the switch.
    EXPECT_EQ(controller()->controllerView()->subviews().size(), 1u);
  }
}

TEST_F(PreferencesWindowTest, SwitchingPanesCrossFadesOnlyOnAModernSystem) {
  for (bool modern : {true, false}) {
    SCOPED_TRACE(modern);
    // Set before the window is closed and reopened, since the flag travels with the services a new
    // window is built from.
    modern_ = modern;
    coordinator_->closeWindow();
    coordinator_->navigate(Route::preference(std::nullopt));
    coordinator_->navigate(Route::preference(Tab::account));
    const auto& container = controller()->controllerView();
    // While fading both panes are in the container.
    EXPECT_EQ(container->subviews().size(), modern ? 2u : 1u);
    // 300 ms outlasts the 250 ms fade. After it the outgoing pane must be gone and the new one
    // fully opaque.
    clock_.advance(std::chrono::milliseconds(300));
    clock_.runUntilIdle();
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews().front(), controller()->preferencePanes()[3]->view());
    EXPECT_EQ(container->subviews().front()->alphaValue(), 1.0);
  }
}

TEST_F(PreferencesWindowTest, ClosingLogsTheSettingsAndDropsTheWindow) {
  // Without settings the event is still sent: the switches read false except dock, and the two
  // text values are empty.
  const std::string none =
      "event statistic.settings Value = Success; [autoconnect = false; autoconnectvalue = ; autostart = false; "
      "dock = true; killswitch = false; protocol = ]";
  const struct {
    bool withRecord;
    std::string event;
  } cases[] = {
      {true,
       "event statistic.settings Value = Success; [autoconnect = true; autoconnectvalue = random; autostart = true; "
       "dock = false; killswitch = true; protocol = OpenVPN]"},
      {false, none},
  };
  record().setKillSwitchEnabled(true);
  record().setAutostartEnabled(true);
  // Server 3 is reported as random and type 1 as OpenVPN in the first case's event.
  record().setPreferredServer(3);
  record().setVpnType(1);
  record().setIsDocked(false);
  // Needed for the OpenVPN value to survive: building the protocol pane for a session with no
  // sign-in stores Automatic.
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withRecord);
    auto s = windowServices();
    if (!c.withRecord) s.settings = nullptr;
    coordinator_ = std::make_shared<PreferencesCoordinator>([s] { return s; }, "LAUNCH");
    coordinator_->navigate(Route::preference(std::nullopt));
    // Holding the old window keeps it readable after the coordinator lets go, and keeps its
    // address taken, so the comparison with the reopened window at the end is meaningful.
    auto window = coordinator_->window()->window();
    takeEvents();

    controller()->closeButton()->sendAction();

    EXPECT_EQ(takeEvents(), std::vector<std::string>{c.event});
    EXPECT_FALSE(coordinator_->window());
    EXPECT_FALSE(window->isVisible());
    coordinator_->navigate(Route::preference(std::nullopt));
    EXPECT_TRUE(coordinator_->window());
    EXPECT_NE(coordinator_->window()->window(), window);
  }
}

TEST_F(PreferencesWindowTest, LosingTheCustomerClosesTheWindow) {
  customers_->publish(Customer{});
  coordinator_->navigate(Route::preference(Tab::account));
  takeEvents();
  // A customer replaced by another is no loss, so the window has to stay open here.
  customers_->publish(Customer{});
  EXPECT_TRUE(coordinator_->window());
  customers_->publish(std::nullopt);
  EXPECT_FALSE(coordinator_->window());
  EXPECT_EQ(takeEvents().size(), 1u);
  // Signing in again does not open it.
  customers_->publish(Customer{});
  EXPECT_FALSE(coordinator_->window());
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PreferencesWindowTest, TheWindowIsCentredUntilMovedAndThenReopensWhereItWasLeft) {
  coordinator_->navigate(Route::preference(std::nullopt));
  auto frame = coordinator_->window()->window()->frame();
  const auto visible = appkit::Screen::main().visibleFrame();
  EXPECT_EQ(frame.origin.x, visible.midX() - frame.size.width / 2);
  EXPECT_EQ(frame.origin.y, visible.midY() - frame.size.height / 2);

  coordinator_->window()->window()->setFrameOrigin({40, 60});
  // Checked while the window is still open, so it is the move that has to write the frame and not
  // the closing.
  EXPECT_TRUE(defaults_->string(WindowController::frameAutosaveName)) << "the move is remembered";
  coordinator_->closeWindow();
  coordinator_->navigate(Route::preference(std::nullopt));
  EXPECT_EQ(coordinator_->window()->window()->frame().origin, (appkit::Point{40, 60}));

  // A later route while it is open keeps the place too.
  coordinator_->navigate(Route::preference(Tab::logs));
  EXPECT_EQ(coordinator_->window()->window()->frame().origin, (appkit::Point{40, 60}));
}

TEST_F(PreferencesWindowTest, AMissingCloseImageLeavesTheControlBlank) {
  // The test folder stands in for the image directory only while the window is built. The setting
  // is static, so it is put back at once for whatever loads images next.
  quartz::Image::setResourceDirectory(folder_.path());
  coordinator_->navigate(Route::preference(std::nullopt));
  quartz::Image::setResourceDirectory(VESSORA_IMAGES_DIR);
  EXPECT_FALSE(controller()->closeButton()->image());
  controller()->closeButton()->sendAction();
  EXPECT_FALSE(coordinator_->window());
}

TEST_F(PreferencesWindowTest, FinishClosesTheWindowAndCallsBack) {
  coordinator_->navigate(Route::preference(std::nullopt));
  bool called = false;
  coordinator_->finish(false, [&] { called = true; });
  // The clock is not advanced in between, so the callback has to run before finish() returns.
  EXPECT_TRUE(called);
  EXPECT_FALSE(coordinator_->window());
}

}  // namespace
}  // namespace vessora
