/*
 * Tests the traffic strip and the kill-switch row, each joined to its real presenter, so a check
 * covers the path from a customer record or a setting to what the view shows. PanelTest supplies
 * the English texts, a shown window and control of the clock, and its advance() lets animations
 * and queued changes finish before a check. The traffic tests use a fake customer module and
 * record events and opened links. The kill-switch tests use a settings store in a temporary folder
 * and an emitter that plays the filter. Several fixture members are built from earlier ones, so
 * their order of declaration matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "foundation/logging/comet.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/test_support.h"
#include "platform/quartz/font.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"
#include "testing/off_main_change.h"
#include "testing/temp_folder.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"
#include "vpn/screens/kil_switch_panel_view.h"
#include "vpn/screens/traffic_panel_view.h"

namespace vessora {
namespace {

// The application's English texts as the main bundle's.
class EnglishBundle {
 public:
  // Lays out a small bundle in a temporary folder and installs it as the main one. The folders
  // have to exist before the copy, and copy_file throws if the strings are missing, so a test
  // stops there instead of comparing against untranslated keys.
  EnglishBundle() {
    const auto table = folder.path() / "Contents/Resources/en.lproj/Localizable.strings";
    std::filesystem::create_directories(table.parent_path());
    std::filesystem::copy_file(VESSORA_ENGLISH_STRINGS, table);
    system::Bundle::setMain(std::make_shared<system::Bundle>(folder.path()));
  }
  // The main bundle is shared by the whole process, so it is taken back here. The folder member is
  // destroyed after this body has run, so the installed bundle does not outlast its files.
  ~EnglishBundle() { system::Bundle::setMain(nullptr); }

 private:
  testing::TempFolder folder;
};

class PanelTest : public appkit::test::AppKitTest {
 protected:
  // Moves the clock and then drains the queue, so that animations and changes posted to the main
  // queue have landed before the next check.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  // Puts the panel in a shown window, which attaches it.
  void attach(const appkit::ViewPtr& panel) {
    // The fixture keeps the window, so it outlives this call; a second call puts a new one in its
    // place. The panel is pinned at the top and the sides but not at the bottom, which leaves its
    // height to its own constraints.
    window = shownWindow({0, 0, 320, 100});
    window->contentView()->addSubview(panel);
    appkit::LayoutConstraint::activate({panel->leadingAnchor().equalTo(window->contentView()->leadingAnchor()),
                                        panel->trailingAnchor().equalTo(window->contentView()->trailingAnchor()),
                                        panel->topAnchor().equalTo(window->contentView()->topAnchor())});
    window->updateIfNeeded();
  }

  EnglishBundle english;
  appkit::WindowPtr window;
};

// Traffic strip.

class RecordingEvents final : public EventComet {
 public:
  std::vector<std::pair<std::string, LogParameters>> events;
  // Events are kept in order of arrival. The third argument is not recorded, so tests cannot check
  // it.
  void event(const std::string& name, const LogParameters& parameters, const std::optional<LogParameters>&) override {
    events.emplace_back(name, parameters);
  }
};

class TrafficPanelTest : public PanelTest {
 protected:
  static Customer customerOn(std::optional<Customer::Plan> plan, std::uint64_t total, std::uint64_t left) {
    Customer customer;
    customer.plan = std::move(plan);
    customer.trafficTotal = total;
    customer.trafficLeft = left;
    customer.loginUrl = "https://vessora.example/upgrade";
    return customer;
  }

  // The view needs the presenter as its output, so the presenter is made first and is given the
  // view afterwards. The panel comes back unattached. Each call replaces `presenter`, so what a
  // test sends through it reaches the newest panel.
  std::shared_ptr<TrafficPanelView> makePanel() {
    presenter = TrafficPanelPresenter::make({customers, nullptr, nullptr, nullptr, usage, &events,
                                             [this](const std::string& url) { opened.push_back(url); }});
    auto panel = appkit::make<TrafficPanelView>(presenter);
    presenter->setView(panel);
    return panel;
  }

  testing::TempFolder folder;
  // Built from `folder`, so it has to stay declared after it: members are initialised in the order
  // of their declaration.
  std::shared_ptr<TrafficUsage> usage =
      std::make_shared<TrafficUsage>(std::make_shared<system::UserDefaults>(folder / "defaults.json"));
  std::shared_ptr<testing::FakeCustomerModule> customers = std::make_shared<testing::FakeCustomerModule>();
  RecordingEvents events;
  std::vector<std::string> opened;
  std::shared_ptr<TrafficPanelPresenter> presenter;
};

TEST_F(TrafficPanelTest, TextsAtTheGigabyteBoundaries) {
  // The customer record counts in millions of bytes, so its 10'000 is the 10'000'000'000 here. The
  // presenter is told the bytes used, hence the subtraction: for 1'499'999'999 left it gets
  // 8'500'000'001.
  constexpr std::uint64_t allowed = 10'000'000'000;
  // From one gigabyte up the number is rounded to the nearest: 1'499'999'999 reads as 1 and
  // 1'500'000'000 as 2. Just below one gigabyte the wording changes instead of rounding up, while
  // nothing left reads as a plain 0.
  const struct {
    std::uint64_t left;
    const char* text;
  } cases[] = {
      {999'999'999, "Less than 1 GB left"}, {1'000'000'000, "1 GB left"}, {1'499'999'999, "1 GB left"},
      {1'500'000'000, "2 GB left"},         {0, "0 GB left"},
  };
  auto panel = makePanel();
  presenter->customerChanged(customerOn(Customer::Plan::freemium(), 10'000, 10'000));
  for (const auto& c : cases) {
    presenter->bytesCountChanged(allowed - c.left);
    EXPECT_EQ(panel->progressView()->text(), c.text) << c.left;
    // The check above reads the text the bar was given, this one the field that displays it.
    EXPECT_EQ(panel->progressView()->remainingField()->stringValue(), c.text) << c.left;
  }
}

TEST_F(TrafficPanelTest, BarColourAndWidthFollowTheUsedShare) {
  const quartz::Color green = quartz::Color::rgb255(40, 215, 153);
  const quartz::Color orange = quartz::Color::rgb255(240, 131, 51);
  const quartz::Color red = quartz::Color::rgb255(228, 59, 105);
  // Values on both sides of each threshold and on the threshold itself, plus a negative one, which
  // has to come out red.
  const struct {
    double ratio;
    quartz::Color colour;
  } cases[] = {{0, green}, {0.49, green}, {0.5, orange}, {0.89, orange}, {0.9, red}, {1, red}, {-0.1, red}};
  for (const auto& c : cases) EXPECT_EQ(TrafficPanelView::progressColor(c.ratio), c.colour) << c.ratio;

  auto panel = makePanel();
  customers->record = customerOn(Customer::Plan::freemium(), 1'000, 250);
  attach(panel);
  // By the record 250 of 1'000 are left, a used share of 0.75. The count sent here makes it
  // 600'000'000 of 1'000'000'000 bytes, or 0.6. Both shares are orange, so the width check below
  // is what tells them apart.
  presenter->bytesCountChanged(600'000'000);
  // The widths compared below come from layout, so a pass has to run after the new ratio is set.
  window->updateIfNeeded();
  const auto& bar = *panel->progressView();
  EXPECT_EQ(bar.progressView()->layer()->backgroundColor(), orange);
  EXPECT_EQ(bar.remainingField()->textColor(), quartz::Color::rgb255(21, 25, 53));
  EXPECT_DOUBLE_EQ(bar.progressView()->frame().size.width, 0.6 * bar.frame().size.width);
  EXPECT_DOUBLE_EQ(panel->upgradeButton()->frame().size.width, TrafficPanelView::upgradeButtonWidth);
}

TEST_F(TrafficPanelTest, AttachingShowsTheStripForEveryPlanButPremium) {
  const struct {
    const char* name;
    std::optional<Customer::Plan> plan;
    bool shown;
  } cases[] = {
      {"free", Customer::Plan::freemium(), true},
      {"over quota", Customer::Plan::overquota(), true},
      {"premium", Customer::Plan::premium("pro"), false},
      {"unrecognised", Customer::Plan::unrecognized("gold"), true},
  };
  for (const auto& c : cases) {
    // Set before the attach, because no customerChanged follows: the presenter has to find the
    // plan by itself when the view is attached.
    customers->record = customerOn(c.plan, 1'000, 1'000);
    auto panel = makePanel();
    EXPECT_TRUE(panel->isHidden()) << c.name;
    attach(panel);
    EXPECT_EQ(!panel->isHidden(), c.shown) << c.name;
    EXPECT_EQ(panel->upgradeButton()->stringValue(), "UPGRADE") << c.name;
  }
  // With no record at all the strip stays hidden even after the attach, unlike an unrecognised
  // plan, which shows it.
  customers->record.reset();
  auto panel = makePanel();
  attach(panel);
  EXPECT_TRUE(panel->isHidden()) << "no customer yet";
}

TEST_F(TrafficPanelTest, UpgradeButtonLogsAndOpensTheCustomersLink) {
  customers->record = customerOn(Customer::Plan::freemium(), 1'000, 1'000);
  auto panel = makePanel();
  attach(panel);
  // Goes through the button's own action, so the link from the button to the view and on to its
  // output is tested as well.
  panel->upgradeButton()->performClick();
  // An ASSERT, because the next line reads the first event and must not run on an empty list.
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].first, "statistic.upgradeButton");
  EXPECT_EQ(opened, std::vector<std::string>{"https://vessora.example/upgrade"});
}

// Kill-switch row.

class KilSwitchPanelTest : public PanelTest {
 protected:
  KilSwitchPanelTest() {
    // The comma operator records the value first and then makes true the handler's result.
    settings.killSwitchEmitter.subscribe([this](bool on) { return killSwitchPublished.push_back(on), true; });
    settings.settingsEmitter.subscribe([this](const auto&) { return ++settingsPublished, true; });
    // The panel took the presenter as its output in its initialiser; the way back is joined here,
    // when both exist.
    presenter->setViewInput(panel);
  }
  // The transport is stored before the type, so when the new type is announced its transport is
  // already in place. The other order would pair the new type with the old transport for a moment.
  void choose(VPNType type, const std::string& proto) {
    settings.setProto(proto);
    settings.setVPNType(type);
  }

  testing::TempFolder folder;
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  // What the filter holds, as the kill switch tells.
  Emitter<KillSwitchFilter> filter;
  // Uses `settings` and the address of `filter`, so both have to be declared above it.
  std::shared_ptr<KilSwitchPanelPresenter> presenter = KilSwitchPanelPresenter::make({}, settings, {}, &filter);
  std::shared_ptr<KilSwitchPanelView> panel = appkit::make<KilSwitchPanelView>(presenter);
  std::vector<bool> killSwitchPublished;
  int settingsPublished = 0;
};

TEST_F(KilSwitchPanelTest, AttachingShowsTheRowWithTheStoredState) {
  // Written straight to the record, which publishes nothing. Going through setKillSwitch would add
  // a value to killSwitchPublished, which has to be empty at the end.
  settings.settings()->setKillSwitchEnabled(true);
  EXPECT_TRUE(panel->isHidden());
  attach(panel);
  // A hundredth of a second past the animation's length, so the switch has come to rest and sent
  // its report.
  advance(SwitchToggle::animationDuration + 0.01);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(panel->switchToggle()->isOn());
  EXPECT_EQ(panel->titleField()->stringValue(), "Kill switch");
  EXPECT_DOUBLE_EQ(panel->frame().size.height, KilSwitchPanelView::rowHeight);
  // The switch reports the state it was given; storing it again changes nothing.
  EXPECT_TRUE(killSwitchPublished.empty());
  EXPECT_FALSE(panel->filterLineField()->isHidden()) << "the kill switch has not said yet that it holds";
}

TEST_F(KilSwitchPanelTest, SwitchAndSettingFollowEachOther) {
  attach(panel);
  advance(1);
  // Emptied after the attach has settled, so what is counted next comes from the click.
  killSwitchPublished.clear();
  settingsPublished = 0;

  // The user flips the switch: stored once the animation ends.
  const auto toggle = panel->switchToggle();
  // A null target view means window coordinates, which is what a click in the window needs.
  const auto centre = toggle->convertPointToView({toggle->bounds().size.width / 2, toggle->bounds().size.height / 2},
                                                 nullptr);
  click(window, centre);
  advance(SwitchToggle::animationDuration + 0.01);
  EXPECT_TRUE(settings.settings()->killSwitchEnabled());
  EXPECT_EQ(killSwitchPublished, std::vector<bool>{true});

  // Code turns the setting off: the switch follows, and its report of the
  // same value publishes the settings again but not the kill switch.
  killSwitchPublished.clear();
  settingsPublished = 0;
  settings.setKillSwitch(false);
  advance(SwitchToggle::animationDuration + 0.01);
  EXPECT_FALSE(panel->switchToggle()->isOn());
  EXPECT_EQ(killSwitchPublished, std::vector<bool>{false});
  EXPECT_EQ(settingsPublished, 2);
}

// The filter is not what the switch reads: on while no hive put its rules
// in place, off while the last rules may still block. The row shows the
// stored choice, takes clicks, and says how the filter differs.
TEST_F(KilSwitchPanelTest, TheRowSaysHowTheFilterDiffersFromTheStoredChoiceAndTakesClicks) {
  const std::optional<std::string> notInForce = "Not in force yet";
  const std::optional<std::string> stillBlocking = "Still blocking until the helper returns";
  // A hidden field counts as no line, because hiding leaves its last text in place and the string
  // alone could be a stale one.
  const auto line = [&]() -> std::optional<std::string> {
    const auto& field = *panel->filterLineField();
    return field.isHidden() ? std::nullopt : std::optional(field.stringValue());
  };
  settings.setKillSwitch(true);
  // Emitted before the attach, and not again until after the click: the row has to read the value
  // the emitter already holds.
  filter.emit(KillSwitchFilter::open);
  attach(panel);
  advance(1);
  EXPECT_TRUE(panel->switchToggle()->isOn());
  EXPECT_EQ(line(), notInForce);
  killSwitchPublished.clear();

  const auto toggle = panel->switchToggle();
  // Worked out once and used for the later clicks too: the row's height is fixed, so the switch
  // stays put when the line appears or goes.
  const auto centre = toggle->convertPointToView({toggle->bounds().size.width / 2, toggle->bounds().size.height / 2},
                                                 nullptr);
  click(window, centre);
  advance(1);
  EXPECT_FALSE(panel->switchToggle()->isOn());
  EXPECT_FALSE(settings.settings()->killSwitchEnabled());
  EXPECT_EQ(killSwitchPublished, std::vector<bool>{false});
  EXPECT_EQ(line(), std::nullopt) << "off is what the filter shows";

  // The helper went away with rules it had been given: off, still blocking.
  filter.emit(KillSwitchFilter::unsettled);
  advance(1);
  EXPECT_FALSE(panel->switchToggle()->isOn());
  // `unsettled` is neither open nor closed, so it is marked whichever way the switch stands: as
  // still blocking here, and as not in force after the next click.
  EXPECT_EQ(line(), stillBlocking);

  // On again while nothing confirms it: stored, and said so.
  click(window, centre);
  advance(1);
  EXPECT_TRUE(settings.settings()->killSwitchEnabled());
  EXPECT_EQ(killSwitchPublished, (std::vector<bool>{false, true}));
  EXPECT_EQ(line(), notInForce);

  filter.emit(KillSwitchFilter::closed);
  advance(1);
  EXPECT_TRUE(panel->switchToggle()->isOn());
  EXPECT_EQ(line(), std::nullopt);

  // Off over rules in force: blocking until they are lifted.
  click(window, centre);
  advance(1);
  // The filter still says closed from the step before, and the click changes just the stored
  // choice, so the two disagree until the filter reports open.
  EXPECT_EQ(line(), stillBlocking);
  filter.emit(KillSwitchFilter::open);
  advance(1);
  EXPECT_EQ(line(), std::nullopt);
  EXPECT_EQ(killSwitchPublished, (std::vector<bool>{false, true, false}));
}

TEST_F(KilSwitchPanelTest, OpenVPNOverTCPHidesTheRowAndTurnsTheKillSwitchOffOnce) {
  attach(panel);
  settings.setKillSwitch(true);
  advance(1);
  killSwitchPublished.clear();

  choose(VPNType::openVPN, "TCP");
  advance(1);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(settings.settings()->killSwitchEnabled());
  // Turning the setting off also moves the switch, which reports the same value back; the kill
  // switch is still published just once.
  EXPECT_EQ(killSwitchPublished, std::vector<bool>{false});

  choose(VPNType::openVPN, "UDP");
  advance(1);
  EXPECT_FALSE(panel->isHidden());
  // Returning to UDP brings the row back but not the earlier choice: the kill switch stays off
  // until someone turns it on.
  EXPECT_FALSE(panel->switchToggle()->isOn());
  EXPECT_EQ(killSwitchPublished, std::vector<bool>{false});
}

// Settings may be stored on any thread; the row changes on the main queue,
// whichever of its three settings changed.
TEST_F(KilSwitchPanelTest, EachSettingStoredOffTheMainQueueReachesTheRowThere) {
  using Listen = std::function<std::unique_ptr<testing::OffMainChange>()>;
  // Each case stores a starting point from which one change is enough to alter the row. For the
  // protocol TCP is already stored and choosing OpenVPN completes the pair; for the transport it
  // is the other way round.
  const struct {
    const char* name;
    Listen listen;
    std::optional<std::int16_t> storedType;
    std::string storedProto;
    std::function<void()> set;
    std::function<bool(const KilSwitchPanelView&)> changed;
  } cases[] = {
      {"kill switch", [&] { return std::make_unique<testing::OffMainChange>(settings.killSwitchEmitter); },
       std::nullopt, "UDP", [&] { settings.setKillSwitch(true); },
       [](const KilSwitchPanelView& row) { return row.switchToggle()->isOn(); }},
      {"protocol", [&] { return std::make_unique<testing::OffMainChange>(settings.vpnTypeEmitter); }, std::nullopt,
       "TCP", [&] { settings.setVPNType(VPNType::openVPN); },
       [](const KilSwitchPanelView& row) { return row.isHidden(); }},
      {"transport", [&] { return std::make_unique<testing::OffMainChange>(settings.vpnConfigurationEmitter); },
       static_cast<std::int16_t>(VPNType::openVPN), "UDP", [&] { settings.setProto("TCP"); },
       [](const KilSwitchPanelView& row) { return row.isHidden(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so all three settings are put back each time. Otherwise the kill
    // switch turned on by the first case, or the type set by the second, would leak into the next.
    settings.settings()->setKillSwitchEnabled(false);
    settings.settings()->setVpnType(c.storedType);
    settings.settings()->setProto(c.storedProto);
    const auto change = c.listen();
    auto shown = KilSwitchPanelPresenter::make({}, settings, {}, &filter);
    auto row = appkit::make<KilSwitchPanelView>(shown);
    shown->setViewInput(row);
    attach(row);
    advance(1);
    ASSERT_TRUE(change->make(c.set));
    EXPECT_FALSE(c.changed(*row)) << "changed on the setter's thread";
    // Runs what was posted to the main queue, after which the same check has to give the opposite
    // answer.
    advance(1);
    EXPECT_TRUE(c.changed(*row));
  }
}

TEST_F(KilSwitchPanelTest, TransportRuleByTypeAndTransport) {
  // The row hides for OpenVPN alone, and then for a stored "TCP" or for no stored transport, which
  // counts as TCP. The comparison minds case, so "tcp" leaves the row shown. Neither the automatic
  // type nor a missing one counts as OpenVPN.
  const struct {
    std::optional<VPNType> type;
    std::optional<std::string> proto;
    bool hidden;
  } cases[] = {
      {VPNType::openVPN, "TCP", true},         {VPNType::openVPN, std::nullopt, true},
      {VPNType::openVPN, "UDP", false},        {VPNType::openVPN, "tcp", false},
      {VPNType::ikev2, "TCP", false},          {VPNType::automatic, "TCP", false},
      {VPNType::wireGuard, std::nullopt, false}, {std::nullopt, "TCP", false},
  };
  for (const auto& c : cases) {
    settings.settings()->setProto(c.proto);
    // The type is passed in while the transport is read from the store, so the rule is tested
    // without attaching the row or moving the clock.
    presenter->applyTransportRule(c.type);
    EXPECT_EQ(panel->isHidden(), c.hidden) << (c.type ? int(*c.type) : -1) << " " << c.proto.value_or("none");
  }
}

// With the pane's preset, TCP on 1194, a server without that entry is
// reached over UDP: the row follows the engine's transport, not the stored
// one, and moves with the server chosen.
TEST_F(KilSwitchPanelTest, TheRowFollowsTheTransportTheEngineUses) {
  auto session = VPNSession::make(nullptr);
  auto engine = VPNAssistant::make({session, nullptr, &settings, nullptr,
                                    [](VPNType type) { return std::make_shared<testing::FakeVPNService>(type); },
                                    std::nullopt});
  // A second presenter beside the fixture's, this one given the engine, so that the server chosen
  // there can decide the transport.
  auto followed = KilSwitchPanelPresenter::make({}, settings, engine);
  auto row = appkit::make<KilSwitchPanelView>(followed);
  followed->setViewInput(row);
  settings.setPort(1194);
  choose(VPNType::openVPN, "TCP");
  attach(row);
  advance(1);
  EXPECT_TRUE(row->isHidden()) << "no server yet: the stored transport counts";

  // The stored port is 1194, and this server offers it over UDP; its TCP entry is on 443 and must
  // not hide the row. The next server has TCP on 1194, written in lower case, and has to hide it.
  const VPNServer udpOn1194{"Oslo", "no1.example.net", "10.0.0.1", {{"openvpn", 1194, "UDP"}, {"openvpn", 443, "TCP"}}};
  const VPNServer tcpOn1194{"Berlin", "de1.example.net", "10.0.0.2", {{"OpenVPN", 1194, "tcp"}}};
  engine->select(udpOn1194);
  // No advance() in between: the row must have changed by the time select() returns.
  EXPECT_FALSE(row->isHidden());
  engine->select(tcpOn1194);
  EXPECT_TRUE(row->isHidden());
}

TEST_F(KilSwitchPanelTest, OneHelpPopoverAtATime) {
  attach(panel);
  // The hover calls below are made directly, so this is the check that the icon really tracks the
  // pointer.
  EXPECT_NE(panel->infoView()->installedTrackingArea(), nullptr);
  panel->infoHoverChanged(true);
  const auto first = panel->tooltip();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isShown());
  // Entering twice without leaving must keep the popover that is already open.
  panel->infoHoverChanged(true);
  EXPECT_EQ(panel->tooltip(), first);
  auto help = std::dynamic_pointer_cast<KillSwitchHelpViewController>(first->contentViewController());
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->helpTitle, "What is the kill switch?");

  // The help reads as a paragraph under its title: its lines start at the
  // top of the description's box, not in the middle of the room below.
  auto popoverWindow = first->window();
  ASSERT_NE(popoverWindow, nullptr);
  popoverWindow->updateIfNeeded();
  const auto& description = help->descriptionField();
  const auto text = appkit::test::textLayerOf(*description);
  ASSERT_NE(text, nullptr);
  // One line would measure about one line height and two about twice that, so more than 1.5 means
  // the text has wrapped.
  EXPECT_GT(text->frame().height(), 1.5 * quartz::fontMetrics(description->font()).lineHeight) << "it wraps";
  // The vertical axis runs upwards here, so the top of the box is its largest y.
  const double boxTop = description->bounds().maxY();
  EXPECT_NEAR(text->frame().maxY(), boxTop, 0.5);
  // The 4 is the gap set between the two fields in viewDidLoad; the tolerance of half a point
  // leaves room for rounding in layout.
  EXPECT_NEAR(description->frame().maxY(), help->titleField()->frame().minY() - 4, 0.5);

  panel->infoHoverChanged(false);
  EXPECT_EQ(panel->tooltip(), nullptr);
  // The test still holds the popover, so it can tell that it was really closed and not just let go
  // by the row.
  EXPECT_FALSE(first->isShown());
  // A leave with nothing open has to pass without effect before the next enter.
  panel->infoHoverChanged(false);
  panel->infoHoverChanged(true);
  ASSERT_NE(panel->tooltip(), nullptr);
  // `first` is still alive, so its address cannot have been reused, and a different pointer proves
  // that a new popover was made.
  EXPECT_NE(panel->tooltip(), first);
}

}  // namespace
}  // namespace vessora
