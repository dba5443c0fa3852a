/*
 * Runs the general options pane together with its presenter and compares the stored record, the
 * logged events and the state of the controls. A test that needs a stored state sets it and signs
 * in before it calls open, so the rows are built from those values. Clicks then go from a control
 * through the pane to the presenter, while changes in the shared settings or the session come back
 * the other way and move the controls. Fades and work left for the main queue are waited for by
 * moving clock_ on.
 */
#include "preferences/options_preferences.h"

#include "platform/appkit/event.h"
#include "platform/base/file_contents.h"
#include "preferences/test/preferences_test_support.h"
#include "testing/off_main_change.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"
#include "ui/controls/buttons/switch.h"

namespace vessora {
namespace {

using Type = OptionsPreferenceRecordType;

// Holds one presenter and pane pair at a time. A test may build the pair again, as the table tests
// do for each case, and the new pair replaces the old one.
class OptionsPaneTest : public testing::PreferencesTest {
 protected:
  // The view is asked for last, once the presenter has its view input, so that whatever the
  // presenter sends during loading can reach the pane. The presenter keeps the pane weakly, so
  // pane_ is what holds it here.
  void open() {
    presenter_ = OptionsPreferencesPresenter::make(services());
    pane_ = appkit::make<OptionsPreferencesViewController>(presenter_);
    presenter_->setViewInput(pane_);
    pane_->view();
  }
  // Relies on the enum order being the row order: killSwitch is 0, autoStart 1 and autoConnect 2.
  // Reordering one without the other would make the tests look at the wrong row.
  std::shared_ptr<Switch> row(Type type) { return pane_->rowSwitch(static_cast<int>(type)); }
  // What a click on a row's switch does: flips it and sends its action.
  void click(Type type) {
    auto control = row(type);
    control->setIsOn(!control->isOn());
    control->sendAction();
  }
  // Index 2 is the auto-connect row, and the radio group is the first of that row's option views.
  std::shared_ptr<PreferenceOptionsView> radio() { return pane_->optionsViews().at(2).front(); }
  std::vector<bool> radioStates() {
    std::vector<bool> states;
    for (const auto& b : radio()->buttonsContainer()->buttons()) states.push_back(b->isOn());
    return states;
  }

  std::shared_ptr<OptionsPreferencesPresenter> presenter_;
  std::shared_ptr<OptionsPreferencesViewController> pane_;
};

TEST_F(OptionsPaneTest, RowsShowTheStoredOptions) {
  // A stored server of 3 turns auto-connect on and selects the third button, so button i stands
  // for the stored value i + 1. Both 0 and 9, which matches no button, show the switch off with
  // the first button selected.
  const struct {
    bool killSwitch, autostart;
    std::int16_t preferred;
    bool autoConnectOn;
    std::vector<bool> radio;
  } cases[] = {
      {true, false, 3, true, {false, false, true}},
      {false, true, 0, false, {true, false, false}},
      {false, false, 9, false, {true, false, false}},
  };
  for (const auto& c : cases) {
    record().setKillSwitchEnabled(c.killSwitch);
    record().setAutostartEnabled(c.autostart);
    record().setPreferredServer(c.preferred);
    signIn();
    open();
    SCOPED_TRACE(c.preferred);
    EXPECT_EQ(row(Type::killSwitch)->isOn(), c.killSwitch);
    EXPECT_EQ(row(Type::autoStart)->isOn(), c.autostart);
    EXPECT_EQ(row(Type::autoConnect)->isOn(), c.autoConnectOn);
    EXPECT_EQ(radioStates(), c.radio);
    // The radio group takes the switch's state: faded while it is off.
    clock_.advance(std::chrono::seconds(1));
    // The alpha is reached through an animation, so it is compared after the clock has moved.
    EXPECT_EQ(radio()->alphaValue(), c.autoConnectOn ? 1.0 : PreferenceOptionsView::disabledAlpha);
  }
}

// Each row's switch, signed in: what is stored, what is logged, what the
// switch shows afterwards.
TEST_F(OptionsPaneTest, SwitchesStoreTheirOptionAndLogTheirEvents) {
  // `before` is the stored state of the clicked row and `switchAfter` what its switch reads at the
  // end. In the refused case the click asks for on, the login item fails, and the switch returns
  // to off with the failure as the one event; no Autostart event is logged.
  const struct {
    const char* name;
    Type row;
    bool before;
    bool failLoginItem;
    bool switchAfter;
    std::vector<std::string> events;
  } cases[] = {
      {"kill switch on", Type::killSwitch, false, false, true, {"event statistic.killswitch Value = true"}},
      {"kill switch off", Type::killSwitch, true, false, false, {"event statistic.killswitch Value = false"}},
      {"start at login on", Type::autoStart, false, false, true, {"event statistic.settings Autostart = true"}},
      {"start at login off", Type::autoStart, true, false, false, {"event statistic.settings Autostart = false"}},
      {"login item refused", Type::autoStart, false, true, false,
       {"event LoginItem Enabled = true; Success = false"}},
      {"auto-connect on", Type::autoConnect, false, false, true, {}},
      {"auto-connect off", Type::autoConnect, true, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the clicked row starts from `before`. The other options are written as off, so nothing
    // is carried over from the previous case.
    record().setKillSwitchEnabled(c.row == Type::killSwitch && c.before);
    record().setAutostartEnabled(c.row == Type::autoStart && c.before);
    record().setPreferredServer(c.row == Type::autoConnect && c.before ? 1 : 0);
    loginItemFails = c.failLoginItem;
    loginItemCalls.clear();
    signIn();
    open();
    // Drops what has been logged so far, leaving just the click's events for the exact comparison
    // below.
    takeEvents();

    click(c.row);

    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(row(c.row)->isOn(), c.switchAfter);
    switch (c.row) {
      case Type::killSwitch: EXPECT_EQ(record().killSwitchEnabled(), !c.before); break;
      case Type::autoStart:
        // The login item is asked once, with the wanted state, even when it refuses. The stored
        // value follows only on success; a refusal leaves it at `before`.
        EXPECT_EQ(loginItemCalls, std::vector<bool>{!c.before});
        EXPECT_EQ(record().autostartEnabled(), c.failLoginItem ? c.before : !c.before);
        break;
      default:
        // On stores "last" whatever the radio shows; off stores none.
        EXPECT_EQ(record().preferredServer(), c.before ? 0 : 2);
        // Lets the fade of the radio group run before its alpha is read.
        clock_.advance(std::chrono::seconds(1));
        EXPECT_EQ(radio()->alphaValue(), c.before ? PreferenceOptionsView::disabledAlpha : 1.0);
    }
  }
}

TEST_F(OptionsPaneTest, KillSwitchIsLoggedAndSavedEvenWhenUnchangedButOnlyAChangeIsAnnounced) {
  record().setKillSwitchEnabled(true);
  signIn();
  open();
  std::vector<bool> announced;
  int settingsEmissions = 0;
  // Subscribed after open, so both counters see just what the direct call below causes.
  settings_.killSwitchEmitter.subscribe([&](bool on) { return announced.push_back(on), true; });
  settings_.settingsEmitter.subscribe([&](const auto&) { return ++settingsEmissions, true; });
  takeEvents();

  // Calls the presenter directly, because a click would flip the switch and could not report an
  // unchanged value.
  presenter_->optionChanged(pane_->options()[0], true);
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"event statistic.killswitch Value = true"});
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(settingsEmissions, 1);

  // A change made elsewhere moves the switch without an event from here.
  settings_.setKillSwitch(false);
  EXPECT_FALSE(row(Type::killSwitch)->isOn());
  EXPECT_EQ(announced, std::vector<bool>{false});
}

// The switch may be stored on any thread; the pane changes on the main queue.
TEST_F(OptionsPaneTest, AKillSwitchStoredOffTheMainQueueReachesThePaneThere) {
  testing::OffMainChange change(settings_.killSwitchEmitter);
  signIn();
  open();
  // The change has to have been made for the checks below to mean anything, hence the assertion.
  // The switch still reads off afterwards, because the pane's update is waiting on the main queue
  // until the clock runs.
  ASSERT_TRUE(change.make([&] { settings_.setKillSwitch(true); }));
  EXPECT_FALSE(row(Type::killSwitch)->isOn()) << "changed on the setter's thread";
  clock_.runUntilIdle();
  EXPECT_TRUE(row(Type::killSwitch)->isOn());
}

TEST_F(OptionsPaneTest, RadioStoresEachNewChoiceOnce) {
  record().setPreferredServer(1);
  signIn();
  open();
  int changes = 0;
  // Counts changed objects rather than saves. One choice may report several, so the second click
  // is compared with the count after the first instead of with a fixed number.
  store_->mainContext().observer()->changed = [&](const auto&, const auto& list) { changes += int(list.size()); };

  host(pane_->view());
  clickOn(radio()->buttonsContainer()->buttons()[1]);
  EXPECT_EQ(record().preferredServer(), 2);
  EXPECT_EQ(radioStates(), (std::vector<bool>{false, true, false}));
  const int afterFirst = changes;
  EXPECT_GT(afterFirst, 0);
  clickOn(radio()->buttonsContainer()->buttons()[1]);
  EXPECT_EQ(changes, afterFirst) << "the same choice again writes nothing";
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(OptionsPaneTest, RowsWorkOnlyWhileSignedIn) {
  // On a system that is not modern the kill switch row stays disabled even while signed in; the
  // other two rows depend on the session alone.
  const struct {
    bool signedIn, modern;
    std::vector<bool> enabled;  // kill switch, start at login, auto-connect
  } cases[] = {
      {false, true, {false, false, false}},
      {true, true, {true, true, true}},
      {true, false, {false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.enabled));
    if (c.signedIn) signIn();
    else signOut();
    // Built by hand instead of through open, because the presenter takes its services by value and
    // modernSystem must be set before that.
    auto s = services();
    s.modernSystem = c.modern;
    presenter_ = OptionsPreferencesPresenter::make(s);
    pane_ = appkit::make<OptionsPreferencesViewController>(presenter_);
    presenter_->setViewInput(pane_);
    pane_->view();
    EXPECT_EQ((std::vector<bool>{row(Type::killSwitch)->isEnabled(), row(Type::autoStart)->isEnabled(),
                                 row(Type::autoConnect)->isEnabled()}),
              c.enabled);
  }
  // A change that reaches the presenter while signed out is ignored.
  signOut();
  takeEvents();
  presenter_->optionChanged(pane_->options()[0], true);
  EXPECT_FALSE(record().killSwitchEnabled());
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(OptionsPaneTest, SigningOutResetsTheOptionsAndSwitchesStartAtLoginOn) {
  record().setKillSwitchEnabled(true);
  record().setPreferredServer(3);
  signIn();
  open();
  takeEvents();

  // An expired sign-in is no sign-out: the rows wait, as they were, for
  // the next sign-in.
  expireSignIn();
  EXPECT_TRUE(record().killSwitchEnabled());
  EXPECT_EQ(record().preferredServer(), 3);
  // No login item call has been made yet, so the single call checked after the real sign-out can
  // come from nothing earlier.
  EXPECT_TRUE(loginItemCalls.empty());
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_TRUE(row(Type::killSwitch)->isOn());
  EXPECT_FALSE(row(Type::killSwitch)->isEnabled());
  // Signs in again so that the sign-out below starts from a live session.
  signIn();

  signOut();

  EXPECT_FALSE(record().killSwitchEnabled());
  EXPECT_EQ(record().preferredServer(), 0);
  EXPECT_TRUE(record().autostartEnabled());
  // Start at login is turned on by the reset, not off, and the login item is asked for it just
  // once.
  EXPECT_EQ(loginItemCalls, std::vector<bool>{true});
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"event statistic.killswitch Value = false",
                                                    "event statistic.settings Autostart = true"}));
  EXPECT_FALSE(row(Type::killSwitch)->isOn());
  EXPECT_FALSE(row(Type::autoConnect)->isOn());
  EXPECT_TRUE(row(Type::autoStart)->isOn());
  // Values and enabling are separate: start at login reads on here, yet its row is disabled like
  // the others.
  for (auto type : {Type::killSwitch, Type::autoStart, Type::autoConnect}) EXPECT_FALSE(row(type)->isEnabled());
}

// The real login items, in a configuration home of the test's own.
TEST_F(OptionsPaneTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  testing::TempFolder home;
  testing::ScopedEnvironment configuration("XDG_CONFIG_HOME", (home.path() / "config").string());
  // The entry lies under the overridden configuration home, so the test leaves the user's own
  // autostart folder alone. Nothing here creates the config or autostart folders, so the entry can
  // appear only if they are made along with it.
  const auto entry = home.path() / "config" / "autostart" / "io.vessora.main.launcher.desktop";
  signIn();
  auto s = services();
  // Puts the real function in place of the fixture's own, which records its calls and can be told
  // to fail.
  s.setLoginItem = setLauncherLoginItem;
  presenter_ = OptionsPreferencesPresenter::make(s);
  pane_ = appkit::make<OptionsPreferencesViewController>(presenter_);
  presenter_->setViewInput(pane_);
  pane_->view();

  click(Type::autoStart);
  // Asserted rather than expected, since the text read next comes from this file.
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = fileContents(entry).value_or("");
  EXPECT_NE(text.find("X-Vessora-Login-Item=io.vessora.main.launcher"), std::string::npos);
  EXPECT_TRUE(record().autostartEnabled());

  // The first click left the switch on, so this one turns it off and must remove the entry.
  click(Type::autoStart);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(record().autostartEnabled());
}

}  // namespace
}  // namespace vessora
