/*
 * Runs the wired notification parts against scratch stores and a fake VPN service. One test
 * follows a stored message from sign-in to the shown list and watches the bell of a separately
 * built header. The other drives an engine through a table of states and compares what the tunnel
 * source passes on. Both lean on the fixture for an in-memory keychain and a scratch data folder,
 * and the first runs the clock after each change before it checks the result.
 */
#include "app/main/notification_wiring.h"

#include <gtest/gtest.h>

#include "account/session.h"
#include "app/window/header_controller.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/notifications/notification_store.h"
#include "messaging/notifications/screens/notification_controller.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/window.h"
#include "platform/keychain/memory_backend.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"
#include "ui/controls/indicators/bell_circle_view.h"
#include "ui/navigation/windowed_stack.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

const SessionRecord kJo{"jo", {}, 1, 0, 0, "token-1", "r"};

// The main screen's side of the header.
class MainScreenHost final : public HeaderControllerModuleOutput {
 public:
  Emitter<bool>& pinnedPopover() override { return pinned_; }

 private:
  Emitter<bool> pinned_;
};

class NotificationWiringTest : public appkit::test::AppKitTest {
 protected:
  // The backend is process-wide, so it is swapped in before a test body makes any KeychainStorage,
  // and the destructor takes it out again for the next test.
  NotificationWiringTest() { keychain::setBackend(std::make_shared<keychain::InMemoryBackend>()); }
  ~NotificationWiringTest() override { keychain::setBackend(nullptr); }

  // Declared before data, whose initializer reads this folder's path: members are built in order
  // of declaration.
  testing::TempFolder folder;
  // Whatever still opens the process-wide store opens a scratch one, never
  // the machine's own.
  testing::ScopedEnvironment data{"XDG_DATA_HOME", (folder / "data").string()};
  // No record: the headers count the window as docked.
  UserSettings settings{nullptr};
};

// The bell of a header hosted over the wired module lights up for the
// signed-in user's unread messages and goes dark once the list was shown.
TEST_F(NotificationWiringTest, TheBellFollowsTheStoredUnreadMessagesUntilTheListIsShown) {
  // The message is stored before anyone signs in, so the session change further down is the only
  // thing left that can light the bell.
  auto store = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false);
  NotificationStore(store).save({NotificationModel{.username = "jo", .subject = "Welcome", .body = "**Hi**"}});
  auto session = Session::make(std::make_shared<KeychainStorage>());
  PushSettings push;
  // Nothing listens there: the service only backs off.
  push.endpoint = "wss://127.0.0.1:9/faye";
  auto stack = std::make_shared<testing::WindowedStack>();
  stack->push(appkit::make<appkit::ViewController>(), false);
  // The fields go by position in NotificationWiring's order. The null after the session is the
  // engine, so push gets no tunnel source here; the status item and navigator at the end keep
  // their defaults.
  auto coordinator = makeNotificationCoordinator({stack, session, nullptr, store, push,
                                                  std::make_shared<system::UserDefaults>(folder.path() / "d.json"),
                                                  std::make_shared<notify::RecordingNotificationCenter>(), {},
                                                  nullptr, &settings});
  ASSERT_TRUE(coordinator->canHandle(Route::notification));

  auto host = std::make_shared<MainScreenHost>();
  // This header plays the main screen's, apart from the one the list makes for itself, and learns
  // of unread messages through the coordinator's module.
  auto header = HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, host, coordinator->module(),
                                               settings, Navigator());
  header->view();
  ASSERT_TRUE(header->bellCircle());
  EXPECT_TRUE(header->bellCircle()->isHidden());

  session->set(kJo);
  clock_.runUntilIdle();
  EXPECT_FALSE(header->bellCircle()->isHidden()) << "the stored message is unread";

  coordinator->navigate(Route::notification);
  clock_.runUntilIdle();
  EXPECT_EQ(stack->topViewController(), ViewControllerPtr(coordinator->viewController()));
  EXPECT_TRUE(header->bellCircle()->isHidden()) << "the list on screen marks everything read";
  // Loads through a new store object, so the check covers what was saved and not only what the
  // header was told.
  EXPECT_FALSE(NotificationStore(store).load("jo").hasUnread);

  // Lets the coordinator go while the store, session and folder still exist, and runs whatever its
  // teardown queues.
  coordinator.reset();
  clock_.runUntilIdle();
}

// Push hears the tunnel come up and go down, a move's included, and none of
// the states in between.
TEST_F(NotificationWiringTest, PushHearsTheTunnelGoUpAndDownAndNothingBetween) {
  using State = VPNConnectionState;
  auto vpnSession = VPNSession::make(Session::make(std::make_shared<KeychainStorage>()));
  std::shared_ptr<testing::FakeVPNService> service;
  auto engine = VPNAssistant::make({vpnSession, std::make_shared<KeychainStorage>(), &settings, nullptr,
                                    [&](VPNType type) {
                                      // The factory leaves the service it made last in the outer
                                      // variable, which is how the steps below can report states
                                      // to the engine.
                                      return service = std::make_shared<testing::FakeVPNService>(type);
                                    },
                                    std::nullopt});
  std::vector<bool> heard;
  tunnelUpAndDown(engine)([&](bool connected) { return heard.push_back(connected), true; });
  engine->select(VPNServer{"Oslo", "oslo.example", "192.0.2.1", {}});
  clock_.runUntilIdle();
  // Drops what selecting the server may have caused, so the first step is compared only with its
  // own calls.
  heard.clear();

  struct Step {
    const char* what;
    State state;
    bool moving;
    std::vector<bool> heard;
  };
  // The steps share one engine, so their order matters. Over the whole table push hears true,
  // false, true, false: a failure adds nothing, and the stop after it gives the last false.
  const Step steps[] = {{"connecting", State::connecting(), false, {}},
                        {"connected", State::connected(), false, {true}},
                        {"moving: down", State::disconnected(), true, {false}},
                        {"moving: connecting", State::connecting(), true, {}},
                        {"moved", State::connected(), false, {true}},
                        {"failed", State::error(VPNError::of(VPNError::Kind::undefined)), false, {}},
                        {"stopped", State::disconnected(), false, {false}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Starts the move once, before its first report. At "moving: down" the flag is still off and
    // gets set; at "moving: connecting" it is already on and this is skipped.
    if (step.moving && !engine->isReconnection()) {
      engine->setRequiredServer(VPNServer{"Berlin", "berlin.example", "192.0.2.2", {}});
      engine->setIsReconnection(true);
    }
    service->report(step.state);
    // Shows that the engine wraps states only during the move: the "moved" step expects a plain
    // connected again, though the test never clears the flag itself.
    ASSERT_EQ(engine->connectionState().is(State::Case::reconnect), step.moving);
    EXPECT_EQ(heard, step.heard);
    heard.clear();
  }
}

}  // namespace
}  // namespace vessora
