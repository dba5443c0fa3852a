/*
 * Drives a NotificationPresenter from both sides with fakes and checks what it passes on. A test
 * sets the interactor's list or emits on one of its emitters, then reads the counters that the
 * interactor, the customer module and the coordinator keep. Checks follow an emit directly, with
 * no queue to run, so the presenter has to react within the emit itself. The last two tests need
 * no presenter: they pin down how action codes are matched.
 */
#include "messaging/notifications/notification_presenter.h"
#include "account/fake_customer_module.h"
#include "messaging/notifications/fake_notification_interactor.h"
#include "messaging/notifications/notification_action.h"

#include <gtest/gtest.h>

#include "account/customer_module.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

// Stands in for the presenter's output: it counts the calls it gets and offers its own emitter for
// notices. A test sets listShown to play a list that is open or closed.
class FakeCoordinator final : public NotificationModuleOutput {
 public:
  Emitter<std::vector<NotificationLocal>>& scheduler() override { return notices; }
  bool isListShown() const override { return listShown; }
  void reloadList() override { ++reloads; }
  void closeList() override { ++closes; }

  Emitter<std::vector<NotificationLocal>> notices;
  bool listShown = false;
  int reloads = 0;
  int closes = 0;
};

// Messages differ in subject alone, so tests tell them apart by it; the fixed date keeps
// comparisons independent of the clock.
NotificationModel model(std::string subject) {
  NotificationModel m;
  m.username = "jo";
  m.subject = std::move(subject);
  m.body = "**body**";
  m.sentDate = dispatch::Date{std::chrono::seconds(1'800'000'000)};
  return m;
}

// Members are initialised in the order they are declared, so presenter has to stay last: it is
// made from the three fakes above it.
class NotificationPresenterTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeNotificationInteractor> interactor = std::make_shared<testing::FakeNotificationInteractor>();
  std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
  std::shared_ptr<testing::FakeCustomerModule> customers = std::make_shared<testing::FakeCustomerModule>();
  std::shared_ptr<NotificationPresenter> presenter = NotificationPresenter::make(interactor, customers, coordinator);
};

TEST_F(NotificationPresenterTest, NewMessagesAreReadOnlyWhileTheListIsShown) {
  interactor->list = {model("a")};
  interactor->all.emit(interactor->list);
  EXPECT_EQ(interactor->markedRead, 0) << "nobody saw them";
  EXPECT_EQ(coordinator->reloads, 1);

  coordinator->listShown = true;
  interactor->list = {model("a"), model("b")};
  interactor->all.emit(interactor->list);
  EXPECT_EQ(interactor->markedRead, 1) << "the user is looking at them";
  EXPECT_EQ(coordinator->reloads, 2) << "so the shown list must hold the new one";
}

TEST_F(NotificationPresenterTest, ShowingTheListReadsWhatItHolds) {
  // Appearing with an empty list must not mark anything as read.
  presenter->listDidAppear();
  EXPECT_EQ(interactor->markedRead, 0);
  interactor->list = {model("a")};
  presenter->listDidAppear();
  EXPECT_EQ(interactor->markedRead, 1);
}

TEST_F(NotificationPresenterTest, EachAllowedMessageBecomesANoticeInOrder) {
  std::vector<std::vector<NotificationLocal>> scheduled;
  coordinator->notices.subscribe([&](const std::vector<NotificationLocal>& list) {
    scheduled.push_back(list);
    return true;
  });
  // The first message fills the optional fields and the second leaves them unset, so one emit
  // shows both that values carry over and that gaps stay gaps.
  auto first = model("first");
  first.actions = {"CONNLIMIT"};
  first.isVpnActive = true;
  first.urlPath = "https://vessora.net/login";
  first.trafficTotalMb = 500;
  first.trafficLeftMb = 3;
  first.localIp = "10.0.0.2";
  interactor->local.emit({first, model("second")});
  interactor->local.emit({});

  // Asserts rather than expects, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(scheduled.size(), 2u);
  ASSERT_EQ(scheduled[0].size(), 2u);
  const auto& notice = scheduled[0][0];
  // The subject appears twice in the expected notice, and the body keeps its asterisks: Markdown
  // is not rendered at this step.
  EXPECT_EQ(notice, (NotificationLocal{"first", first.sentDate, NotificationLocal::Kind::interval, {"CONNLIMIT"}, "first",
                                       "**body**", true, "https://vessora.net/login", 500, 3, "10.0.0.2"}));
  EXPECT_EQ(scheduled[0][1].title, "second");
  EXPECT_FALSE(scheduled[0][1].loginUrlPath);
  EXPECT_TRUE(scheduled[0][1].actions.empty());
  EXPECT_TRUE(scheduled[1].empty()) << "an empty list is scheduled too";
}

TEST_F(NotificationPresenterTest, ReceivingReloadsTheCustomerOnlyWhenOneIsKnown) {
  interactor->receiving.emit(true);
  EXPECT_EQ(customers->loads, 0);
  // An empty customer already counts as known. Of the false and the true emitted next only one may
  // cause a load, hence a total of 1.
  customers->record = Customer::empty();
  interactor->receiving.emit(false);
  interactor->receiving.emit(true);
  EXPECT_EQ(customers->loads, 1);
}

TEST_F(NotificationPresenterTest, RowsAndClosing) {
  interactor->list = {model("a"), model("b")};
  EXPECT_EQ(presenter->numberOfNotifications(), 2u);
  EXPECT_TRUE(presenter->hasNotifications());
  EXPECT_EQ(presenter->cellModel(1)->title, "b");
  // Two rows make 0 and 1 the valid indexes, so -1 and 2 are the nearest ones outside and give no
  // model.
  EXPECT_FALSE(presenter->cellModel(-1));
  EXPECT_FALSE(presenter->cellModel(2));
  presenter->closeList();
  EXPECT_EQ(coordinator->closes, 1);
  // Compares addresses: the presenter hands out the interactor's own emitter, not a second one
  // that would need forwarding.
  EXPECT_EQ(&presenter->hasUnreadEmitter(), &interactor->unread);
}

TEST_F(NotificationPresenterTest, WithoutCoordinatorNoticesAreDropped) {
  // Gives up the fixture's reference while the presenter lives on; the emits that follow must then
  // pass without marking anything as read.
  coordinator.reset();
  interactor->local.emit({model("a")});
  interactor->all.emit({model("a")});
  EXPECT_EQ(interactor->markedRead, 0);
}

// Case and spelling both count, and a code that only NotificationAction knows gives no action
// here.
TEST(NotificationLocalAction, CodesMatchExactly) {
  EXPECT_EQ(NotificationLocal::action("CONNLIMIT"), NotificationLocal::Action::conlimit);
  EXPECT_EQ(NotificationLocal::action("PASSRESET"), NotificationLocal::Action::passReset);
  for (const char* code : {"connlimit", "CONN_LIMIT", "", "OUT_PERIOD"}) EXPECT_FALSE(NotificationLocal::action(code));
}

// The trailing space in one code shows that input is not trimmed before it is compared.
TEST(NotificationAction, CodesMatchExactly) {
  EXPECT_EQ(NotificationAction::actionFor("OUT_PERIOD"), NotificationAction::Action::outPeriod);
  EXPECT_EQ(NotificationAction::actionFor("OUT_TRAFFIC"), NotificationAction::Action::outTraffic);
  for (const char* code : {"out_period", "OUT_TRAFFIC ", "", "CONNLIMIT"}) EXPECT_FALSE(NotificationAction::actionFor(code));
}

}  // namespace
}  // namespace vessora
