/*
 * Tests how the main screen turns customer records, server lists, locations, tunnel states and
 * notices into panels, routes and connections. The plan tests call the record filters and the
 * nearest-place search directly, while the fixture tests drive a presenter through a
 * MainScreenRig. There a test opens the screen, publishes a customer, finishes the load with
 * servers and a location, reports tunnel states by hand and moves time with advance. Outcomes are
 * read from the recorded routes, the pipelines started, the services made and the text in the
 * panels. What a publish or an emit sets off is looked at only after run or advance has let it
 * happen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/main/test/main_test_support.h"
#include "platform/appkit/test_support.h"
#include "app/main/connection_panel_presenter.h"
#include "app/main/plan_records.h"
#include "foundation/store/application_model.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

using appkit::test::AppKitTest;
using State = VPNConnectionState;
using Group = Server::Group;
using C = MainControllerComponent;
using Plan = Customer::Plan;
using testing::customer;
using testing::location;
using testing::record;

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

// Flattens each record to text such as "Oslo/premium" and keeps the order, so comparing two lists
// checks sorting as well as membership.
std::vector<std::string> cities(const std::vector<ServerRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.city + "/" + Server::groupText(r.group));
  return out;
}

TEST(PlanRecords, WhichPlacesEachPlanLists) {
  const auto osloFree = record(Group::freemium, "Oslo", "Norway");
  const auto osloPaid = record(Group::premium, "Oslo", "Norway");
  const auto osloOver = record(Group::overquota, "Oslo", "Norway");
  const auto romePaid = record(Group::premium, "Rome", "Italy");
  const auto romeOver = record(Group::overquota, "Rome", "Italy");
  const auto limaFree = record(Group::freemium, "Lima", "Peru");
  const auto limaOver = record(Group::overquota, "Lima", "Peru");
  // Paid Oslo stands before free Oslo here, yet the free plan is expected to list free places
  // first. The expected order therefore comes from availableRecords and not from the input.
  const std::vector<ServerRecord> all = {osloPaid, osloFree, osloOver, romePaid, romeOver, limaFree, limaOver};
  struct Row {
    PlanKind plan;
    std::vector<std::string> listed;
  };
  const std::vector<Row> table = {
      {PlanKind::premium, {"Oslo/premium", "Rome/premium"}},
      // Rome has no free place: its over-quota and paid places both show.
      {PlanKind::freemium, {"Oslo/freemium", "Lima/freemium", "Rome/overquota", "Oslo/premium", "Rome/premium"}},
      {PlanKind::overquota, {"Oslo/freemium", "Lima/freemium", "Oslo/overquota", "Rome/overquota", "Lima/overquota"}},
      {PlanKind::unrecognized, {}},
  };
  for (const auto& row : table) {
    EXPECT_EQ(cities(availableRecords(all, row.plan)), row.listed) << static_cast<int>(row.plan);
  }
  // Listing and connecting are separate steps: the free plan shows five places, but only the two
  // freemium ones remain once connectableRecords has narrowed them.
  EXPECT_EQ(cities(connectableRecords(availableRecords(all, PlanKind::freemium), PlanKind::freemium)),
            (std::vector<std::string>{"Oslo/freemium", "Lima/freemium"}));
  // A paid plan in a city with only free places does not list it.
  EXPECT_TRUE(availableRecords({osloFree, limaOver}, PlanKind::premium).empty());
}

TEST(PlanRecords, TheNearestFallsBackToZeroZeroWhenTheLocationDoesNotRead) {
  const auto north = record(Group::premium, "Tromso", "Norway", 69.6, 18.9);
  const auto equator = record(Group::premium, "Quito", "Ecuador", -0.2, -78.5);
  const auto near = record(Group::premium, "Accra", "Ghana", 5.6, -0.2);
  EXPECT_EQ(nearestRecord({north, equator, near}, location("x", "", "", "70", "19"))->city, "Tromso");
  // The leading space makes the latitude unreadable, so the search starts from 0, 0. Accra at 5.6,
  // -0.2 then wins, although the same numbers without the space pick Tromso. With no location at
  // all the result is the same.
  EXPECT_EQ(nearestRecord({north, equator, near}, location("x", "", "", " 70", "19"))->city, "Accra");
  EXPECT_EQ(nearestRecord({north, equator, near}, std::nullopt)->city, "Accra");
  // An empty list gives an empty result, so callers must test it before reading a city from it.
  EXPECT_FALSE(nearestRecord({}, std::nullopt));
}

// Holds a fresh rig for each test plus two Oslo records that differ only in group. The helpers
// reduce the rig's views and routes to values that can be compared.
class MainPresenterTest : public AppKitTest {
 protected:
  // Walks the subviews in their order, so a comparison also checks that the notification panel
  // comes before the connection panel. Views of other types are skipped.
  std::vector<C> shown() {
    std::vector<C> out;
    for (const auto& sub : rig.controller()->view()->subviews()) {
      if (std::dynamic_pointer_cast<NotificationPanelView>(sub)) out.push_back(C::notification);
      if (std::dynamic_pointer_cast<ConnectionPanelView>(sub)) out.push_back(C::connection);
    }
    return out;
  }
  // The settings are taken from the routes held in rig.routes, so ask again after that list
  // changes instead of keeping the pointers.
  std::vector<const Route::ModalSettings*> modals() const {
    std::vector<const Route::ModalSettings*> out;
    for (const auto& r : rig.routes) {
      if (r.is(Route::Case::modal)) out.push_back(r.modalSettings());
    }
    return out;
  }
  // Shown connected on a free plan.
  void connectedFree() {
    rig.open();
    rig.load(customer(Plan::freemium()), {osloFree}, location("203.0.113.5"));
    rig.presenter().connect();
    rig.report(State::connected());
    // Opening, loading and connecting may leave routes of their own. Clearing them lets a test
    // compare the complete list with what its notice caused.
    rig.routes.clear();
  }

  testing::MainScreenRig rig;
  ServerRecord osloFree = record(Group::freemium, "Oslo", "Norway", 59.9, 10.7);
  ServerRecord osloPaid = record(Group::premium, "Oslo", "Norway", 59.9, 10.7);
};

// What each customer record starts: a load, a modal, or a re-application.
TEST_F(MainPresenterTest, CustomerTable) {
  struct Row {
    std::string what;
    Customer who;
    bool loaded;  // a second load after the first one finished
    bool trafficModal;
  };
  // The two inactive free rows differ only in the last argument of customer: setting it takes away
  // the traffic modal, and neither row starts another load.
  const std::vector<Row> table = {
      {"no VPN flag", customer(Plan::premium("p"), std::nullopt), true, false},
      {"free and inactive", customer(Plan::freemium(), false), false, true},
      {"inactive but paid", customer(Plan::freemium(), false, true), false, false},
      {"over quota and inactive", customer(Plan::overquota(), false), false, false},
      {"active premium", customer(Plan::premium("p")), false, false},
  };
  for (const auto& row : table) {
    // Each row gets its own rig, so the first load always accounts for exactly one pipeline. A
    // count of 2 then means the row's record started another, and 1 means it did not.
    testing::MainScreenRig local;
    local.open();
    local.load(customer(Plan::premium("p")), {osloPaid}, location("203.0.113.5"));
    local.routes.clear();
    local.customers->publish(row.who);
    local.run();
    SCOPED_TRACE(row.what);
    EXPECT_EQ(local.pipelines.size(), row.loaded ? 2u : 1u);
    const bool modal = std::any_of(local.routes.begin(), local.routes.end(), [](const Route& r) {
      // The case is tested first because the modal settings are read only from a modal route. The
      // button title then tells the traffic modal from other modals.
      return r.is(Route::Case::modal) && r.modalSettings()->buttonTitle == localized("modal.traffic.button");
    });
    EXPECT_EQ(modal, row.trafficModal);
  }
}

// Here no load has come before, unlike in the table above. The inactive free customer gets the
// modal in place of a load, and the over-quota customer published next starts the first pipeline.
TEST_F(MainPresenterTest, TheFirstInactiveFreeCustomerLoadsNothingWhileOverQuotaLoads) {
  rig.open();
  rig.customers->publish(customer(Plan::freemium(), false));
  rig.run();
  EXPECT_TRUE(rig.pipelines.empty());
  ASSERT_EQ(modals().size(), 1u);
  EXPECT_EQ(modals()[0]->title, localized("modal.traffic.title"));
  EXPECT_FALSE(modals()[0]->action) << "no account page to open";

  rig.customers->publish(customer(Plan::overquota(), false));
  rig.run();
  EXPECT_EQ(rig.pipelines.size(), 1u);
}

TEST_F(MainPresenterTest, LoadsOncePerFlightAndPanelsFollowThePlan) {
  struct Row {
    std::optional<Plan> plan;
    std::vector<C> panels;  // of the two this module builds itself
    // Counted from the free and the paid Oslo record given to finish: premium lists only the paid
    // one, freemium lists both, and a missing or unrecognized plan lists none.
    std::size_t available;
  };
  const std::vector<Row> table = {
      {Plan::premium("p"), {C::notification, C::connection}, 1},
      {Plan::freemium(), {C::notification, C::connection}, 2},
      {std::nullopt, {}, 0},
      {Plan::unrecognized("gold"), {}, 0},
  };
  for (const auto& row : table) {
    testing::MainScreenRig local;
    local.open();
    local.customers->publish(customer(row.plan));
    // The second publish comes before the first load is finished, so it must join the load in
    // flight and not start a pipeline of its own.
    local.customers->publish(customer(row.plan));
    local.run();
    ASSERT_EQ(local.pipelines.size(), 1u) << "one pipeline while one is in flight";
    EXPECT_TRUE(local.pipelines[0]->started);
    local.finish({osloFree, osloPaid}, location("203.0.113.5"));
    // shown() looks at the fixture's rig, so that rig is handed the stack of the row's own rig
    // before the panels are compared.
    rig.stack = local.stack;
    EXPECT_EQ(shown(), row.panels);
    EXPECT_EQ(local.presenter().availableServerRecords()->size(), row.available);
    if (row.available == 0) {
      EXPECT_FALSE(local.presenter().context().bestRecord);
    }
  }
}

TEST_F(MainPresenterTest, AFreePlanWithoutFreePlacesListsButSelectsNothing) {
  rig.setPreferred(1);
  rig.open();
  rig.load(customer(Plan::freemium()), {osloPaid}, location("203.0.113.5"));
  // The other tests give an automatic connection 6 seconds to begin. Waiting 10 makes sure that
  // the empty service list is not just the result of looking too early.
  rig.advance(10);
  EXPECT_EQ(rig.presenter().availableServerRecords()->size(), 1u);
  EXPECT_FALSE(rig.presenter().context().selectedRecord);
  EXPECT_TRUE(rig.services.empty()) << "nothing selected, nothing connected";
}

TEST_F(MainPresenterTest, ANewCustomerWhileConnectedWithAutomaticConnectionReconnectsToTheNearest) {
  rig.setPreferred(1);
  const auto berlin = record(Group::premium, "Berlin", "Germany", 52.5, 13.4);
  rig.open();
  rig.load(customer(Plan::premium("p")), {osloPaid, berlin}, location("203.0.113.5"));
  rig.advance(6);
  rig.report(State::connected());
  // Berlin is picked while the first tunnel is up, and the connection moves there once that tunnel
  // has been reported down and 6 seconds have passed. The customer record below thus arrives while
  // a place other than the automatic choice is in use.
  rig.presenter().didSelectServer(berlin);
  rig.report(State::disconnected());
  rig.advance(6);
  rig.report(State::connected());
  ASSERT_EQ(rig.service()->connects.back().ikev2()->spot.city, "Berlin");
  // Kept so that the test can tell the running service from a replacement: the disconnect must
  // reach this object, and it must still be the current service afterwards.
  const auto berlinTunnel = rig.service();
  rig.customers->publish(customer(Plan::premium("p")));
  rig.run();
  // The running tunnel is the one stopped, and no service for the new pick
  // takes its place before it has ended.
  EXPECT_EQ(berlinTunnel->disconnects, 1);
  ASSERT_EQ(rig.service(), berlinTunnel);
  // Only this report lets the presenter go on: the old tunnel has ended, and after the wait the
  // new connection goes to Oslo.
  rig.report(State::disconnected());
  rig.advance(6);
  EXPECT_EQ(rig.service()->connects.back().ikev2()->spot.city, "Oslo");
}

// With automatic connection on, a customer record that picks the server
// already connected on the same plan keeps the tunnel; a new plan still
// reconnects, even to the same server.
TEST_F(MainPresenterTest, ACustomerRecordThatChangesNeitherPlanNorServerKeepsTheTunnel) {
  rig.setPreferred(2);
  auto both = record(Group::freemium, "Oslo", "Norway", 59.9, 10.7);
  both.server->groups = {Group::freemium, Group::overquota};
  // Shares the server object with the freemium record, so moving to the over-quota plan changes
  // the group of the selected record but not the server behind it.
  const ServerRecord over{Group::overquota, "Oslo", "Norway", both.server};
  rig.open();
  rig.load(customer(Plan::freemium()), {both, over}, location("203.0.113.5"));
  rig.advance(6);
  ASSERT_EQ(rig.service()->connects.size(), 1u);
  rig.report(State::connected());
  // Taken as a baseline once connected, so any disconnects made during the set-up do not affect
  // the comparisons below.
  const int disconnects = rig.service()->disconnects;
  for (int i = 0; i < 2; ++i) {
    rig.customers->publish(customer(Plan::freemium()));
    // Each repeated record is followed by the 6 seconds in which a reconnect would begin, so one
    // set off by either record would show in the counts.
    rig.advance(6);
  }
  EXPECT_EQ(rig.service()->disconnects, disconnects);
  EXPECT_EQ(rig.service()->connects.size(), 1u);
  rig.customers->publish(customer(Plan::overquota()));
  rig.run();
  EXPECT_EQ(rig.service()->disconnects, disconnects + 1);
}

// Without automatic connection, a customer record while connected to a
// place the person picked keeps the panel on that place, and the next
// connect goes there too; a pick the plan no longer allows is replaced,
// and the engine follows the panel once the tunnel is down.
TEST_F(MainPresenterTest, ACustomerRecordWhileConnectedToAPickKeepsPanelAndNextConnectTogether) {
  const auto berlin = record(Group::premium, "Berlin", "Germany", 52.5, 13.4);
  rig.open();
  // The location has Oslo's coordinates, which makes Oslo the first selection. Berlin can then
  // only be selected because it was picked by hand.
  rig.load(customer(Plan::premium("p")), {osloPaid, osloFree, berlin},
           location("203.0.113.5", "Oslo", "Norway", "59.9", "10.7"));
  ASSERT_EQ(rig.presenter().context().selectedRecord->city, "Oslo");
  rig.report(State::disconnected());
  rig.presenter().didSelectServer(berlin);
  rig.presenter().connect();
  rig.report(State::connected());
  rig.customers->publish(customer(Plan::premium("p")));
  rig.run();
  EXPECT_EQ(rig.presenter().context().selectedRecord->city, "Berlin");
  // A record without the VPN flag reloads the catalogue: the pick stays.
  rig.customers->publish(customer(Plan::premium("p"), std::nullopt));
  rig.run();
  // The reload brings the same places but another address. The selection must survive the new list
  // and not fall back to the nearest place.
  rig.finish({osloPaid, osloFree, berlin}, location("203.0.113.9"));
  EXPECT_EQ(rig.presenter().context().selectedRecord->city, "Berlin");
  rig.presenter().disconnect();
  rig.report(State::disconnected());
  rig.presenter().connect();
  EXPECT_EQ(rig.service()->connects.back().ikev2()->spot.city, "Berlin");

  // A free plan has no place in Berlin: the panel moves while the tunnel
  // runs, and the engine with it once the tunnel is down.
  rig.report(State::connected());
  // A free plan may still list a paid place, but connectableRecords drops it. Berlin therefore
  // cannot stay selected, and free Oslo takes over.
  rig.customers->publish(customer(Plan::freemium()));
  rig.run();
  ASSERT_EQ(rig.presenter().context().selectedRecord->city, "Oslo");
  rig.presenter().disconnect();
  rig.report(State::disconnected());
  rig.presenter().connect();
  EXPECT_EQ(rig.service()->connects.back().ikev2()->spot.city, "Oslo");
}

// A tunnel that drops on its own (its program killed, the hive gone) leaves
// the address from outside it, not the tunnel's exit, even when no new
// location can be had.
TEST_F(MainPresenterTest, ADroppedTunnelLeavesNoExitAddressBehind) {
  rig.open();
  rig.load(customer(Plan::premium("p")), {osloPaid}, location("203.0.113.5"));
  rig.report(State::disconnected());
  rig.interactor->where = location("198.51.100.20");
  rig.presenter().connect();
  rig.report(State::prepare());
  rig.report(State::connected());
  rig.advance(1);
  // Proves that the exit address really was taken over while connected. Without this the final
  // check could pass simply because the first address had never been replaced.
  ASSERT_TRUE(rig.presenter().currentGeoLocation());
  ASSERT_EQ(rig.presenter().currentGeoLocation()->ip, "198.51.100.20");
  rig.interactor->where.reset();
  // The presenter's own disconnect is not called, so it learns of the drop from the reported
  // states alone.
  rig.report(State::disconnecting(false));
  rig.report(State::disconnected());
  // Leaves ample time for lookups after the drop. As they now find nothing, the panel has to show
  // the address known from before the tunnel.
  rig.advance(30);
  const auto shown = connectionPanelState(rig.presenter().vpnConnectionState(), rig.presenter().currentGeoLocation());
  EXPECT_EQ(shown, ConnectionPanelState::disconnected("203.0.113.5", "Oslo", "Norway"));
}

TEST_F(MainPresenterTest, NoCustomerRaisesTheCustomerModal) {
  rig.open();
  rig.customers->publish(std::nullopt);
  rig.run();
  ASSERT_EQ(modals().size(), 1u);
  EXPECT_EQ(modals()[0]->title, localized("modal.customer.title"));
  EXPECT_EQ(modals()[0]->action, "vessoravpn://customer");
}

// A store that cannot write its file (here it has none) is told in a dialog
// on the main screen, once a run: a failure from before the screen is told
// when it opens, one after it as it comes; neither more failures nor
// another main screen tell it again.
TEST_F(MainPresenterTest, AStoreThatCannotSaveIsToldOnceOnTheMainScreen) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "failing before the screen" : "failing after it opened");
    rig.routes.clear();
    // Both passes use the same rig, so each gets a store of its own. The file lies in a folder the
    // test does not make, and saving a log record there fails.
    rig.store = CoreDataCoordinator::create(applicationModel(), rig.folder.path() / "gone" / "vsett.sql", false);
    const auto failSave = [&] { testing::addLogRecords(*rig.store, 1); };
    if (before) failSave();
    rig.open();
    if (!before) failSave();
    // The failure is told on another thread, then on the main queue.
    for (int i = 0; i < 1000 && modals().empty(); ++i) {
      rig.run();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    failSave();
    rig.open();
    // A second telling would also have to cross from another thread. The pause gives it time to
    // arrive, as otherwise a count of one could be read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.run();
    ASSERT_EQ(modals().size(), 1u);
    EXPECT_EQ(modals()[0]->kind, Route::ModalSettings::Kind::modalNotification);
    EXPECT_TRUE(modals()[0]->closable);
    EXPECT_EQ(modals()[0]->title, localized("modal.store.unsaved"));
  }
}

TEST_F(MainPresenterTest, AScreenEnteredToVerifyTheAutologinShowsTheTutorialAfterTheKillSwitch) {
  rig.open(Route::Main::verifyAutologin);
  rig.load(customer(Plan::premium("p")), {osloPaid}, location("203.0.113.5"));
  // The whole list is compared, so the kill switch refresh must come first, the tutorial second,
  // and no other route may appear.
  EXPECT_EQ(rig.routeTexts(), (std::vector<std::string>{"killSwitch(refresh)", "tutorial"}));
}

// Builds an ordinary notice with an active VPN and 512 of 10240 MB left, so a test changes only
// the field it is about. The date is in seconds, and 100 is the reference that older and newer
// notices are set against.
NotificationLocal notice(std::string title, std::vector<std::string> actions, std::int64_t date = 100) {
  NotificationLocal n;
  n.subject = "subject";
  n.title = std::move(title);
  n.body = "body";
  n.isVPNActive = true;
  n.actions = std::move(actions);
  n.date = dispatch::Date{std::chrono::seconds(date)};
  n.trafficTotalMb = 10240;
  n.trafficLeftMb = 512;
  return n;
}

// Each notice by what it carries: the modal, the disconnect, the banner,
// the traffic figures and the delayed sign-out.
TEST_F(MainPresenterTest, NoticesByTrigger) {
  struct Row {
    std::string what;
    NotificationLocal notice;
    std::vector<std::string> routes;
    int disconnects;
    std::optional<std::string> banner;
    bool traffic;
  };
  auto inactive = notice("Out", {});
  inactive.isVPNActive = false;
  inactive.loginUrlPath = "https://example.net/upgrade";
  auto linked = notice("News", {});
  linked.loginUrlPath = "https://example.net/news";
  auto local = notice("Limit", {"CONNLIMIT"});
  // This address counts as the machine's own, so the limit notice shows its modal and leaves the
  // tunnel up. With the foreign address below, the same notice also disconnects once.
  local.localIp = "10.8.0.6";
  auto foreign = notice("Limit", {"CONNLIMIT"});
  foreign.localIp = "198.51.100.77";
  // NOPE is passed over and CONNLIMIT decides. PASSRESET after it must not act, which the expected
  // count of 0 disconnects shows, since a password reset would make it 1.
  auto mixed = notice("Limit", {"NOPE", "CONNLIMIT", "PASSRESET"});
  mixed.localIp = "10.8.0.6";
  auto noBody = notice("Reset", {"PASSRESET"});
  // Without a body there is no text for the modal, so none is raised, but the tunnel is still
  // taken down.
  noBody.body.clear();
  const std::vector<Row> table = {
      {"inactive", inactive, {"modal: modal(title: \"Out\", description: \"body\", buttonTitle: \"" + localized("modal.traffic.button") + "\", action: Optional(https://example.net/upgrade))"}, 1,
       std::nullopt, false},
      {"traffic figures", linked, {}, 0, "News", true},
      {"password reset", notice("Reset", {"PASSRESET"}), {"modal: modalNotification(closable: false, title: \"body\")"}, 1, std::nullopt, false},
      {"password reset without body", noBody, {}, 1, std::nullopt, false},
      {"connection limit here", local, {"modal: modalNotification(closable: false, title: \"body\")"}, 0, std::nullopt, false},
      {"connection limit elsewhere", foreign, {"modal: modalNotification(closable: false, title: \"body\")"}, 1, std::nullopt, false},
      {"connection limit without address", notice("Limit", {"CONNLIMIT"}), {}, 0, std::nullopt, false},
      {"first known action counts", mixed, {"modal: modalNotification(closable: false, title: \"body\")"}, 0, std::nullopt, false},
      {"unknown actions", notice("X", {"NOPE"}), {}, 0, std::nullopt, false},
  };
  for (const auto& row : table) {
    testing::MainScreenRig r;
    r.open();
    r.load(customer(Plan::freemium()), {osloFree}, location("203.0.113.5"));
    r.presenter().connect();
    r.report(State::connected());
    r.routes.clear();
    std::optional<TrafficPanelData> figures;
    r.presenter().trafficEmitter().subscribe([&](const TrafficPanelData& d) {
      figures = d;
      return true;
    });
    // The notice dated 50 travels with the row's notice dated 100. Were it handled too, its title
    // would turn up in the banner of rows that expect none.
    r.scheduler.emit({notice("older", {}, 50), row.notice});
    r.run();
    SCOPED_TRACE(row.what);
    EXPECT_EQ(r.routeTexts(), row.routes);
    EXPECT_EQ(r.service()->disconnects, row.disconnects);
    auto banner = r.panel<NotificationPanelView>();
    ASSERT_TRUE(banner);
    // A hidden banner is treated as no text, so a title left in a hidden view does not count as
    // shown.
    EXPECT_EQ(banner->isHidden() ? std::nullopt : std::optional(banner->notificationTextView()->stringValue()),
              row.banner);
    EXPECT_EQ(figures.has_value(), row.traffic);
    if (figures) {
      EXPECT_EQ(figures->left, 512u);
    }
  }
}

TEST_F(MainPresenterTest, APasswordResetSignsOutThreeSecondsLater) {
  connectedFree();
  rig.scheduler.emit({notice("Reset", {"PASSRESET"})});
  // Stops just short of the limit: at 2.9 seconds only the modal is there, and the last 0.1 brings
  // the sign-out at 3.0.
  rig.advance(2.9);
  EXPECT_EQ(rig.routeTexts(), (std::vector<std::string>{"modal: modalNotification(closable: false, title: \"body\")"}));
  rig.advance(0.1);
  EXPECT_EQ(rig.routeTexts().back(), "login(signoutPrefill)");
}

TEST_F(MainPresenterTest, TheNewestNoticeIsHandledWhereverItStandsInTheList) {
  connectedFree();
  auto newer = notice("Reset", {"PASSRESET"}, 200);
  // The dates are 50, 200 and 10, so the newest stands in the middle. Taking the first or the last
  // entry would miss the password reset and leave the disconnect count at 0.
  rig.scheduler.emit({notice("older", {}, 300 - 250), newer, notice("oldest", {}, 10)});
  rig.run();
  EXPECT_EQ(rig.service()->disconnects, 1);
}

TEST_F(MainPresenterTest, TheBannerShowsTheLastScheduledNoticeWhenItIsAttached) {
  // Both notices have the date 100, so their place in the list decides. They are emitted before
  // the screen opens, which means the banner has to fetch the notice when it is attached.
  rig.scheduler.emit({notice("First", {}), notice("Last", {})});
  rig.open();
  rig.load(customer(Plan::premium("p")), {osloPaid}, location("203.0.113.5"));
  auto banner = rig.panel<NotificationPanelView>();
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->notificationTextView()->stringValue(), "Last");
}

}  // namespace
}  // namespace vessora
