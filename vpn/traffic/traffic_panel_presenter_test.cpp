/*
 * Drives the presenter through fake customer, tunnel and interface sources and a real usage store
 * kept in a temporary folder. Customer and provider figures arrive through emitters, interface
 * counters through a manual clock that fires the refresh timer. The tests then compare the stored
 * byte count with what a recording view, event log and URL opener received.
 */
#include "vpn/traffic/traffic_panel_presenter.h"

#include <gtest/gtest.h>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "foundation/logging/comet.h"
#include "platform/dispatch/clock.h"
#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"
#include "vpn/engine/fake_tunnel.h"

namespace vessora {
namespace {

using Kind = Customer::Plan::Kind;

// Empty optionals tell a setter that was never called from one called with zero or false.
class RecordingView final : public TrafficPanelViewInput {
 public:
  std::optional<double> progress;
  std::optional<TrafficText> text;
  std::optional<bool> hidden;
  void setProgress(double ratio) override { progress = ratio; }
  void setText(const TrafficText& t) override { text = t; }
  void setHidden(bool h) override { hidden = h; }
};

class RecordingEvents final : public EventComet {
 public:
  std::vector<std::string> names;
  void event(const std::string& name, const LogParameters&, const std::optional<LogParameters>&) override {
    names.push_back(name);
  }
};

// total and left are megabytes, as the presenter converts them to bytes. The login URL parses, so
// upgrading works unless a test replaces it.
Customer customerOn(std::optional<Customer::Plan> plan, std::uint64_t total = 0, std::uint64_t left = 0) {
  Customer customer;
  customer.plan = std::move(plan);
  customer.trafficTotal = total;
  customer.trafficLeft = left;
  customer.loginUrl = "https://vessora.example/upgrade";
  return customer;
}

class TrafficPanelPresenterTest : public ::testing::Test {
 protected:
  TrafficPanelPresenterTest() {
    // The presenter holds its view weakly; the fixture's view member keeps it alive.
    presenter->setView(view);
  }

  void connectOver(const std::string& interface) {
    tunnel->report(VPNConnectionState::connected(), TunnelService{interface, "203.0.113.7", false});
  }
  // The interfaces' counters move on and the refresh timer fires.
  void counters(std::vector<net::InterfaceStatistics> now) {
    // Replaces the whole list, so an interface left out keeps its last counters and stays silent.
    system = std::move(now);
    // One full interval makes the repeating timer fire once; the emissions it queues need the
    // drain below.
    time.advance(dispatch::seconds(InterfaceAddress::refreshInterval));
    time.runUntilIdle();
  }

  // Declared first, so the manual clock exists before the objects built after it and outlives
  // them.
  dispatch::ManualClockScope time;
  testing::TempFolder folder;
  std::shared_ptr<TrafficUsage> usage =
      std::make_shared<TrafficUsage>(std::make_shared<system::UserDefaults>(folder / "defaults.json"));
  // The mixed case of IPSec0 exercises the lowercasing before the prefix check.
  std::vector<net::InterfaceStatistics> system = {{"utun3", 0, 0}, {"IPSec0", 0, 0}, {"utun4", 0, 0}};
  std::shared_ptr<InterfaceAddress> interfaces = std::make_shared<InterfaceAddress>([this] { return system; });
  std::shared_ptr<testing::FakeCustomerModule> customers = std::make_shared<testing::FakeCustomerModule>();
  std::shared_ptr<testing::FakeTunnel> tunnel = std::make_shared<testing::FakeTunnel>();
  Emitter<TrafficPanelData> trafficData;
  RecordingEvents events;
  std::vector<std::string> opened;
  std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
  // Built last, since members initialise in declaration order and the sources must exist by then.
  std::shared_ptr<TrafficPanelPresenter> presenter = TrafficPanelPresenter::make(
      {customers, tunnel, &trafficData, interfaces, usage, &events,
       [this](const std::string& url) { opened.push_back(url); }});
};

TEST_F(TrafficPanelPresenterTest, VisibilityFollowsThePlan) {
  struct Case {
    const char* name;
    std::optional<Customer::Plan> plan;
    bool shownByRecord;
    bool shownWhenAttached;
  };
  const Case cases[] = {
      {"free", Customer::Plan::freemium(), true, true},
      {"over quota", Customer::Plan::overquota(), true, true},
      {"premium", Customer::Plan::premium("pro"), false, false},
      {"unrecognised", Customer::Plan::unrecognized("gold"), false, true},
      {"no plan", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    // Set as well as emitted: viewAttached asks the module for its current customer instead of
    // waiting for an emission.
    customers->record = customerOn(c.plan, 100, 50);
    customers->emitter.emit(customers->record);
    EXPECT_EQ(view->hidden, !c.shownByRecord) << c.name;
    presenter->viewAttached();
    EXPECT_EQ(view->hidden, !c.shownWhenAttached) << c.name;
  }
  // With no customer at all the panel hides, unlike a customer without a plan.
  customers->record.reset();
  presenter->viewAttached();
  EXPECT_EQ(view->hidden, true);
}

TEST_F(TrafficPanelPresenterTest, OverQuotaShowsAFullBarThatCountsDoNotChange) {
  customers->emitter.emit(customerOn(Customer::Plan::overquota(), 100, 0));
  EXPECT_EQ(view->progress, 1.0);
  EXPECT_EQ(view->text, (TrafficText{TrafficText::gigaBytesLeft, 0}));
  // Storing emits to the presenter, which ignores counts outside the freemium plan.
  usage->store(1);
  EXPECT_EQ(view->progress, 1.0);
  EXPECT_EQ(view->text, (TrafficText{TrafficText::gigaBytesLeft, 0}));
}

TEST_F(TrafficPanelPresenterTest, ProviderFiguresSetTheStoredCount) {
  customers->emitter.emit(customerOn(Customer::Plan::freemium(), 10'000, 3'500));
  // 10'000 - 3'500 = 6'500 megabytes used, and 6.5 of 10 gigabytes fill 0.65 of the bar.
  EXPECT_EQ(usage->bytesCount(), 6'500'000'000u);
  EXPECT_DOUBLE_EQ(*view->progress, 0.65);
  EXPECT_EQ(view->text, (TrafficText{TrafficText::gigaBytesLeft, 4}));  // 3.5 rounds up

  // More left than allowed, or more megabytes than 64 bits hold as bytes.
  trafficData.emit({10'000, 20'000});
  EXPECT_EQ(usage->bytesCount(), 0u);
  EXPECT_EQ(view->text, (TrafficText{TrafficText::gigaBytesLeft, 10}));
  // Allowance and count both saturate at the same maximum, so nothing is left.
  trafficData.emit({UINT64_MAX, 0});
  EXPECT_EQ(usage->bytesCount(), UINT64_MAX);
  EXPECT_EQ(view->text, (TrafficText{TrafficText::gigaBytesLeft, 0}));
}

TEST_F(TrafficPanelPresenterTest, TheTunnelCounterAddsToTheStoredCountThroughWrapsAndRestarts) {
  customers->emitter.emit(customerOn(Customer::Plan::freemium(), 100'000, 100'000));
  ASSERT_EQ(usage->bytesCount(), 0u);
  connectOver("utun3");
  EXPECT_TRUE(interfaces->isRefreshing());

  struct Step {
    const char* name;
    std::uint32_t received;
    std::uint64_t total;
  };
  // Totals grow by the difference, or by the whole count after a drop: 4'294'967'000 - 200 adds
  // 4'294'966'800, and the fall to 100 adds 100.
  const Step steps[] = {
      {"first count, all of it ours", 1'000, 1'000},
      {"grows", 5'000, 5'000},
      {"restarted", 200, 5'200},
      {"near the 32-bit end", 4'294'967'000u, 5'200ull + 4'294'966'800ull},
      {"wrapped", 100, 5'200ull + 4'294'966'800ull + 100},
  };
  for (const auto& s : steps) {
    counters({{"utun3", s.received, 7}});
    EXPECT_EQ(usage->bytesCount(), s.total) << s.name;
  }
}

TEST_F(TrafficPanelPresenterTest, IPSecInterfacesCountHalfOfWhatTheyReceive) {
  customers->emitter.emit(customerOn(Customer::Plan::freemium(), 100'000, 100'000));
  connectOver("IPSec0");
  counters({{"IPSec0", 1'000, 0}});
  EXPECT_EQ(usage->bytesCount(), 500u);
}

TEST_F(TrafficPanelPresenterTest, OnlyTheInterfaceOfTheLatestConnectionCounts) {
  customers->emitter.emit(customerOn(Customer::Plan::freemium(), 100'000, 100'000));
  connectOver("utun3");
  counters({{"utun3", 1'000, 0}, {"utun4", 0, 0}});
  // Carries no service, so the presenter keeps utun3 until the next connected state.
  tunnel->report(VPNConnectionState::disconnected(), std::nullopt);
  connectOver("utun4");
  connectOver("utun4");  // the same interface again adds no second follower
  counters({{"utun3", 900'000, 0}, {"utun4", 300, 0}});
  counters({{"utun3", 1'800'000, 0}, {"utun4", 600, 0}});
  // 1'000 from utun3 before the switch, then 300 + 300 from utun4; utun3's later growth adds
  // nothing.
  EXPECT_EQ(usage->bytesCount(), 1'600u);
}

TEST_F(TrafficPanelPresenterTest, UpgradeOpensTheRecordsPageOnlyWhenItIsAURL) {
  presenter->upgradeTapped();
  auto customer = customerOn(Customer::Plan::freemium());
  // Fails to parse, so the action URL stays unset and neither the event nor the opener runs.
  customer.loginUrl = "not a url";
  customers->emitter.emit(customer);
  presenter->upgradeTapped();
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(events.names.empty());

  customers->emitter.emit(customerOn(Customer::Plan::freemium()));
  presenter->upgradeTapped();
  EXPECT_EQ(opened, std::vector<std::string>{"https://vessora.example/upgrade"});
  EXPECT_EQ(events.names, std::vector<std::string>{"statistic.upgradeButton"});
}

}  // namespace
}  // namespace vessora
