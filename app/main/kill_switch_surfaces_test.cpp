// The kill switch's two surfaces, the main screen's row and the options
// pane, over one kill switch and one setting, wired as the application
// wires them: whatever the filter does, both show the person's stored
// choice, and both say the same way how the filter differs from it.

#include <gtest/gtest.h>

#include "platform/appkit/layout_constraint.h"
#include "preferences/options_preferences.h"
#include "preferences/test/preferences_test_support.h"
#include "ui/controls/buttons/switch.h"
#include "ui/controls/buttons/switch_toggle.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/kill_switch/kill_switch_presenter.h"
#include "vpn/kill_switch/test/stopped_hive.h"
#include "vpn/screens/kil_switch_panel_view.h"

namespace vessora {
namespace {

using Type = OptionsPreferenceRecordType;

class KillSwitchSurfacesTest : public testing::PreferencesTest {
 protected:
  KillSwitchSurfacesTest() {
    record().setKillSwitchEnabled(true);
    signIn();
    // No hive: nothing can put the rules in place.
    hive->setState(XPCClientState::invalid);
    KillSwitchPresenter::Environment environment;
    environment.killSwitchSetting = &settings_.killSwitchEmitter;
    environment.storedKillSwitch = [this] { return record().killSwitchEnabled(); };
    environment.apiHost = [] { return std::string("api.example"); };
    environment.filter = filter.get();
    killSwitch = KillSwitchPresenter::make(KillSwitchClient::make(hive), environment);
    killSwitch->helperCheckEnded();

    rowPresenter = KilSwitchPanelPresenter::make({}, settings_, {}, filter.get());
    row = appkit::make<KilSwitchPanelView>(rowPresenter);
    rowPresenter->setViewInput(row);
    rowWindow = shownWindow({0, 0, 300, 100});
    rowWindow->contentView()->addSubview(row);
    appkit::LayoutConstraint::activate({row->leadingAnchor().equalTo(rowWindow->contentView()->leadingAnchor()),
                                        row->trailingAnchor().equalTo(rowWindow->contentView()->trailingAnchor()),
                                        row->topAnchor().equalTo(rowWindow->contentView()->topAnchor())});

    auto s = services();
    s.killSwitchFilter = filter;
    pane = OptionsPreferencesModuleBuilder::build(s);
    paneWindow = host(pane->view());
    settle();
  }

  // Animations end, the kill switch's answers arrive.
  void settle() {
    clock_.advance(dispatch::seconds(1));
    clock_.runUntilIdle();
    rowWindow->updateIfNeeded();
  }
  void clickRow() {
    const auto toggle = row->switchToggle();
    click(rowWindow, toggle->convertPointToView({toggle->bounds().midX(), toggle->bounds().midY()}, nullptr));
    settle();
  }
  std::shared_ptr<Switch> paneSwitch() { return pane->rowSwitch(static_cast<int>(Type::killSwitch)); }

  // What each surface shows: its switch, and its line when shown.
  struct Shown {
    bool on;
    std::optional<std::string> line;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend void PrintTo(const Shown& s, std::ostream* out) {
      *out << (s.on ? "on" : "off") << (s.line ? ", \"" + *s.line + "\"" : std::string(", no line"));
    }
  };
  static Shown shown(bool on, const appkit::TextField& line) {
    return {on, line.isHidden() ? std::nullopt : std::optional(line.stringValue())};
  }
  Shown rowShows() { return shown(row->switchToggle()->isOn(), *row->filterLineField()); }
  Shown paneShows() { return shown(paneSwitch()->isOn(), *pane->killSwitchFilterLineField()); }

  std::shared_ptr<testing::FakeHiveClient> hive = std::make_shared<testing::FakeHiveClient>();
  std::shared_ptr<Emitter<KillSwitchFilter>> filter = std::make_shared<Emitter<KillSwitchFilter>>();
  std::shared_ptr<KillSwitchPresenter> killSwitch;
  std::shared_ptr<KilSwitchPanelPresenter> rowPresenter;
  std::shared_ptr<KilSwitchPanelView> row;
  appkit::WindowPtr rowWindow;
  std::shared_ptr<OptionsPreferencesViewController> pane;
  appkit::WindowPtr paneWindow;
  testing::TempFolder caches_;
  testing::ScopedEnvironment cacheHome_{"XDG_CACHE_HOME", caches_.path().string()};
};

TEST_F(KillSwitchSurfacesTest, BothShowTheStoredChoiceAndSayTheSameWhileItDoesNotHold) {
  const Shown onNotHeld{true, "connection.killswitch.notEnforced"};
  ASSERT_NE(filter->value(), KillSwitchFilter::closed);
  EXPECT_EQ(rowShows(), onNotHeld);
  EXPECT_EQ(paneShows(), onNotHeld);

  // A click on the row stores the choice; both surfaces follow.
  clickRow();
  EXPECT_FALSE(record().killSwitchEnabled());
  EXPECT_EQ(rowShows(), (Shown{false, std::nullopt}));
  EXPECT_EQ(paneShows(), (Shown{false, std::nullopt}));

  // On again from the pane, still with no hive: stored, and said so.
  clickOn(paneSwitch());
  settle();
  EXPECT_TRUE(record().killSwitchEnabled());
  EXPECT_EQ(rowShows(), onNotHeld);
  EXPECT_EQ(paneShows(), onNotHeld);

  // A hive comes and puts the rules in place: the line goes from both.
  hive->setState(XPCClientState::connected);
  settle();
  ASSERT_EQ(filter->value(), KillSwitchFilter::closed);
  EXPECT_EQ(rowShows(), (Shown{true, std::nullopt}));
  EXPECT_EQ(paneShows(), (Shown{true, std::nullopt}));
  EXPECT_TRUE(record().killSwitchEnabled());
}

// The hive gone for good over the switch's rules, then one that stops
// answering: both surfaces say the same of the filter whichever way the
// switch reads, and a hive that answers again puts the stored choice in
// place by itself.
TEST_F(KillSwitchSurfacesTest, BothSayHowTheFilterDiffersWhileTheHiveIsGoneOrSilent) {
  const Shown onHeld{true, std::nullopt};
  const Shown onNotHeld{true, "connection.killswitch.notEnforced"};
  const Shown offBlocking{false, "connection.killswitch.stillBlocking"};
  const Shown offOpen{false, std::nullopt};
  const auto bothShow = [&](const Shown& expected) {
    EXPECT_EQ(rowShows(), expected);
    EXPECT_EQ(paneShows(), expected);
  };
  hive->setState(XPCClientState::connected);
  settle();
  ASSERT_EQ(rowShows(), onHeld);

  // Gone: the rules it put in place stay in the filter.
  hive->setState(XPCClientState::interrupted);
  clickRow();
  bothShow(offBlocking);
  clickOn(paneSwitch());
  settle();
  bothShow(onNotHeld);
  clickRow();
  bothShow(offBlocking);
  hive->setState(XPCClientState::connected);
  settle();
  bothShow(offOpen);

  // Silent: on is not in force from the click until the hive answers.
  testing::StoppedHive stopped(*hive);
  clickRow();
  bothShow(onNotHeld);
  for (int look = 0; look < 12; ++look) {
    clock_.advance(dispatch::seconds(10));
    clock_.runUntilIdle();
    bothShow(onNotHeld);
  }
  ASSERT_GT(stopped.timedOut(), 0);
  hive->calls.clear();
  stopped.resume();
  settle();
  bothShow(onHeld);
  EXPECT_NE(std::find_if(hive->calls.begin(), hive->calls.end(),
                         [](const std::string& call) { return call.starts_with("firewallActivate"); }),
            hive->calls.end())
      << "no rules once the hive answered";
}

}  // namespace
}  // namespace vessora
