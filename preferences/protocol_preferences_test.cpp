/*
 * Drives the protocol pane through its real builder, with a fake-free path from button or menu to
 * the stored settings record. Each test prepares the record, the sign-in and the connection state,
 * opens the pane, then checks the buttons, the menus, the record and the logged events. The pane
 * reads the record when it opens, so stored values have to be set before `open`. Later session and
 * connection changes reach the open pane by themselves.
 */
#include "preferences/protocol_preferences.h"

#include "preferences/test/preferences_test_support.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/radio_button.h"
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {
namespace {

class ProtocolPaneTest : public testing::PreferencesTest {
 protected:
  // Builds a fresh pane and puts it in a shown window, which `clickOn` needs to deliver a click.
  void open(PreferencesServices s) {
    pane_ = ProtocolPreferencesModuleBuilder::build(s);
    host(pane_->view());
  }
  void open() { open(services()); }
  // As the session publishes it, for the engine the pane reads.
  void connection(VPNConnectionState state) {
    // Makes sure the engine exists before the state is emitted, as it is otherwise created only
    // when first asked for.
    engine();
    vpn_->vpnConnectionStateEmitter().emit({std::move(state), nullptr});
  }
  std::shared_ptr<PreferenceOptionsView> menu(int position) {
    // Row 2 is OpenVPN; position 0 is its transport menu and position 1 its port menu. `at` throws
    // if the row has no such menu.
    return pane_->optionsViews().at(2).at(static_cast<size_t>(position));
  }
  std::vector<bool> buttonsOn() {
    std::vector<bool> on;
    // Rows run Automatic, IKEv2, OpenVPN, so {false, false, true} means OpenVPN is chosen.
    for (int row = 0; row < 3; ++row) on.push_back(pane_->rowButton(row)->isOn());
    return on;
  }
  std::vector<bool> buttonsEnabled() {
    std::vector<bool> enabled;
    for (int row = 0; row < 3; ++row) enabled.push_back(pane_->rowButton(row)->isEnabled());
    return enabled;
  }
  bool menusEnabled() { return menu(0)->dropDownField()->isEnabled() && menu(1)->dropDownField()->isEnabled(); }
  // Reports the choice straight to the menu's handler, without opening the menu on screen.
  void choose(int position, int entry) { menu(position)->menuDidSelectItemAt(*menu(position)->myMenu(), entry, false); }

  std::shared_ptr<ProtocolPreferencesViewController> pane_;
};

TEST_F(ProtocolPaneTest, ShowsTheStoredProtocolTransportAndPort) {
  // Type 1 marks the OpenVPN row and type 0 the IKEv2 row. Lowercase "udp" is shown as UDP, a
  // missing transport as TCP, and port 53 as 1194, the same as a missing port. The menus work only
  // for the OpenVPN row, apart from the last case.
  const struct {
    std::optional<std::int16_t> type;
    std::optional<std::string> proto;
    std::optional<std::int16_t> port;
    std::vector<bool> on;
    std::string transport, portShown;
    bool menus;
  } cases[] = {
      {1, std::nullopt, 8080, {false, false, true}, "TCP", "8080", true},
      {1, "udp", 53, {false, false, true}, "UDP", "1194", true},
      {0, "UDP", 443, {false, true, false}, "UDP", "443", false},
      // Nothing stored, as on a fresh install: Automatic is in force.
      {std::nullopt, std::nullopt, std::nullopt, {true, false, false}, "TCP", "1194", false},
      // A raw value no type has: no row chosen, and enabling leaves the
      // menus as they were built.
      {7, std::nullopt, std::nullopt, {false, false, false}, "TCP", "1194", true},
  };
  signIn();
  connection(VPNConnectionState::disconnected());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portShown + c.transport);
    record().setVpnType(c.type);
    record().setProto(c.proto);
    record().setPort(c.port);
    open();
    EXPECT_EQ(buttonsOn(), c.on);
    EXPECT_EQ(menu(0)->dropDownField()->title(), c.transport);
    EXPECT_EQ(menu(1)->dropDownField()->title(), c.portShown);
    EXPECT_EQ(menusEnabled(), c.menus);
  }
}

TEST_F(ProtocolPaneTest, ChoicesAreStoredAndLogged) {
  record().setVpnType(1);
  signIn();
  connection(VPNConnectionState::disconnected());
  open();
  // Drops whatever was logged during set-up, so that the next call returns the events of the
  // choice alone.
  takeEvents();

  choose(1, 1);
  EXPECT_EQ(record().port(), 443);
  EXPECT_EQ(menu(1)->dropDownField()->title(), "443");
  // The event carries both values although only the port was chosen; the transport was never
  // stored and is reported as TCP.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"event statistic.settings Port = 443; Protocol = TCP"});

  choose(0, 0);
  EXPECT_EQ(record().proto(), "UDP");
  // The port in this event is the 443 stored by the step before.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"event statistic.settings Port = 443; Protocol = UDP"});

  // A report past the list stores and logs nothing.
  pane_->optionDidChange(2, menu(1)->option, std::nullopt, 4);
  EXPECT_EQ(record().port(), 443);
  EXPECT_TRUE(takeEvents().empty());

  clickOn(pane_->rowButton(1));
  EXPECT_EQ(record().vpnType(), 0);
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"event statistic.settings Vpn = IKEv2"});
  EXPECT_EQ(buttonsOn(), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(menu(0)->dropDownField()->isEnabled());
  EXPECT_FALSE(menu(1)->dropDownField()->isEnabled());

  // Menus of a row that is not OpenVPN store nothing.
  pane_->optionDidChange(1, menu(1)->option, std::nullopt, 2);
  EXPECT_EQ(record().port(), 443);
}

TEST_F(ProtocolPaneTest, WorksOnlyWhileSignedInAndDisconnected) {
  record().setVpnType(1);
  signIn();
  connection(VPNConnectionState::connected());
  open();
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(menusEnabled());

  connection(VPNConnectionState::disconnected());
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(menusEnabled());

  connection(VPNConnectionState::connecting());
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));
  // A session change enables regardless of the connection, until the next
  // connection state.
  signIn();
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{true, true, true}));
  connection(VPNConnectionState::connected());
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));

  // An expired sign-in keeps the type, and so the tunnel built for it.
  expireSignIn();
  // Unlike the sign-out below, expiry disables the pane without putting the type back to
  // Automatic.
  EXPECT_EQ(record().vpnType(), static_cast<std::int16_t>(VPNType::openVPN));
  EXPECT_EQ(buttonsOn(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));

  // A choice that arrives while disabled stores nothing once signed out.
  signOut();
  EXPECT_EQ(record().vpnType(), static_cast<std::int16_t>(VPNType::automatic));
  EXPECT_EQ(buttonsOn(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(menusEnabled());
  takeEvents();
  // Port entry 1 would store 443 and log an event if the choice were accepted.
  pane_->optionDidChange(2, menu(1)->option, std::nullopt, 1);
  // Enables the button by hand so that the click gets through, which shows that the choice is
  // refused behind the button as well.
  pane_->rowButton(1)->setEnabled(true);
  clickOn(pane_->rowButton(1));
  EXPECT_EQ(record().vpnType(), static_cast<std::int16_t>(VPNType::automatic));
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ProtocolPaneTest, OpenVpnIsOfferedOnlyOnAModernSystem) {
  signIn();
  connection(VPNConnectionState::disconnected());
  auto s = services();
  // Changes this copy of the services only, before the pane is built from it.
  s.modernSystem = false;
  open(s);
  // Signed in and disconnected, the pane as a whole is on, yet the OpenVPN row keeps its own
  // disabled state.
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(pane_->protocols()[2].description, "preference.protocol.openVPN.description.disabled");
}

TEST_F(ProtocolPaneTest, WithoutASessionThePaneStaysDisabled) {
  auto s = services();
  s.session = nullptr;
  open(s);
  // Published after opening, so this checks that a disconnected state cannot enable the pane when
  // it has no session.
  connection(VPNConnectionState::disconnected());
  EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace vessora
