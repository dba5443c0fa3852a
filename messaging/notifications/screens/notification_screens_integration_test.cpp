/*
 * Runs one message from a Faye server through the push service, the interactor and the store to
 * the two places that show it, the list and the banner. The test wires the parts first, then sets
 * the session record, waits for the subscription and only then publishes. What it follows after
 * that is the unread flag, both in the interactor's emitter and in the store, which has to stay
 * set until the coordinator shows the list.
 */
#include <gtest/gtest.h>

#include "account/session.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/push/test/faye_peer.h"
#include "messaging/notifications/notification_interactor.h"
#include "messaging/notifications/notification_store.h"
#include "messaging/push/private_channel.h"
#include "messaging/notifications/screens/notification_controller.h"
#include "messaging/notifications/screens/notification_coordinator.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/keychain/memory_backend.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"
#include "ui/navigation/windowed_stack.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using dispatch::MainRunLoop;

// The same "jo" goes into the channel name, the username of the published JSON and the key the
// store is loaded by, so a change here has to be made in all of them.
const SessionRecord kJo{"jo", {}, 1, 0, 0, "token-1", "r"};

// The main screen's part: the newest notice of every list goes to the banner.
class BannerOwner final : public NotificationPanelOutput {
 public:
  // Nothing to do on attach: the banner is not put into a superview here and gets its messages
  // from the test's subscription to the scheduler.
  void notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>&) override {}
};

TEST(NotificationScreensIntegration, APublishedMessageReachesTheListAndTheBannerAndIsReadOnlyOnceShown) {
  // Without a usable peer the test is skipped with the reason rather than failed.
  if (auto reason = testing::FayePeer::unavailable()) GTEST_SKIP() << *reason;
  appkit::Application::resetShared();
  // Session records go to memory instead of the user's keychain; the last line of the test takes
  // this backend out again.
  keychain::setBackend(std::make_shared<keychain::InMemoryBackend>());
  testing::TempFolder folder;
  auto session = Session::make(std::make_shared<KeychainStorage>());
  testing::FayePeer peer;
  ASSERT_NE(peer.port(), 0);

  PushSettings settings;
  settings.endpoint = peer.endpoint();
  settings.caFile = testing::FayePeer::caFile();
  auto service = PalinorService::make(settings);
  NotificationFilter filter(std::make_shared<system::UserDefaults>(folder.path() / "defaults.json"),
                            [session] { return session; });
  auto store = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false);
  auto interactor = NotificationInteractor::make(session, nullptr, std::move(filter), store, service);

  auto stack = std::make_shared<testing::WindowedStack>();
  // The list needs a screen below it, so the stack starts with a plain controller that navigate
  // later pushes onto.
  stack->push(appkit::make<appkit::ViewController>(), false);
  auto center = std::make_shared<notify::RecordingNotificationCenter>();
  NotificationModuleParts parts;
  parts.interactor = interactor;
  auto coordinator = NotificationCoordinator::make(stack, std::move(parts), center);
  auto owner = std::make_shared<BannerOwner>();
  auto banner = appkit::make<NotificationPanelView>(owner);
  // An empty list has no back(), so it is passed over; otherwise the last notice of the list is
  // the one shown.
  coordinator->scheduler().subscribe([banner](const std::vector<NotificationLocal>& notices) {
    if (!notices.empty()) showPanelMessage(*banner, panelMessage(notices.back()));
    return true;
  });

  session->set(kJo);
  const auto channel = *privateChannelName("jo", settings.channelKey, settings.channelIV);
  // The publish has to wait for this, as a message on a channel without a subscriber reaches
  // nobody. The client can still be null on early rounds, hence the check before its channel is
  // asked for.
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] {
        auto client = service->bayeuxClient();
        return client && client->channel(BayeuxClientChannel::subscribe())->state() == BayeuxChannel::State::subscribed;
      },
      60s))
      << "a subscription the server leaves unanswered is tried again on a new socket";
  // The body mixes Markdown bold, a raw HTML tag and a link, so the row's text at the end can show
  // how each of them is treated.
  ASSERT_TRUE(peer.publish(channel, R"js({"body":"**Hello** <b>there</b> [site](https://example.org)","subject":"Welcome",)js"
                                    R"("priority":1,"username":"jo","created_at":"2026-01-02T10:00:00.000Z",)"
                                    R"("expires_at":"","sent_at":""})"));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !banner->isHidden(); }, 30s));
  EXPECT_EQ(banner->notificationTextView()->stringValue(), "Welcome");
  EXPECT_EQ(center->requests().size(), 1u);
  EXPECT_EQ(interactor->hasUnreadEmitter().value(), std::optional<bool>(true));
  // Lets queued work finish before the flag is checked a second time, so a late change to read
  // would be caught here.
  MainRunLoop::runUntilIdle();
  EXPECT_EQ(interactor->hasUnreadEmitter().value(), std::optional<bool>(true)) << "the list was never shown";
  EXPECT_TRUE(NotificationStore(store).load("jo").hasUnread);

  coordinator->navigate(Route::notification);
  MainRunLoop::runUntilIdle();
  EXPECT_EQ(interactor->hasUnreadEmitter().value(), std::optional<bool>(false));
  // A new NotificationStore over the same coordinator reads what was saved, which the emitter's
  // value alone would not prove.
  EXPECT_FALSE(NotificationStore(store).load("jo").hasUnread);
  auto list = coordinator->viewController();
  auto& table = *list->notificationsView();
  ASSERT_EQ(list->numberOfRows(table), 1);
  auto row = std::dynamic_pointer_cast<NotificationRecordCell>(list->viewFor(table, table.tableColumns()[0], 0));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->titleField()->stringValue(), "Welcome");
  // The Markdown marks and the link's address are gone, while the HTML tag stays as plain
  // characters.
  EXPECT_EQ(row->textView()->fullText().string(), "Hello <b>there</b> site");

  // The interactor goes before the service it was made with, and the loop then runs idle while the
  // keychain backend is still in place.
  coordinator.reset();
  interactor.reset();
  service.reset();
  MainRunLoop::runUntilIdle();
  keychain::setBackend(nullptr);
}

}  // namespace
}  // namespace vessora
