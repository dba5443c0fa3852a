/*
 * Drives a panel made by ConnectionPanelBuilder over a fake main presenter, and checks its texts,
 * colours, button and animations. A test hands FakeMain a state and a location; the emitted update
 * makes the panel read both back and redraw, and the test looks at the controls straight after.
 * Presses go the other way, from performClick on the loader to the counters for connect and
 * disconnect. Waits are played by advancing clock_, so a pause of 100 seconds costs no real time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/main/connection_panel_view.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/test_support.h"
#include "platform/quartz/image.h"
#include "platform/quartz/text_layer.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

using appkit::test::AppKitTest;
using State = VPNConnectionState;

// Looks up the keys the presenter uses, so the tests compare with whatever text the bundle holds.
std::string localized(const std::string& key) { return system::Bundle::main()->localizedString(key); }

// Answers the presenter from plain fields and counts its requests. connect and disconnect leave
// `state` alone, so a test that wants the engine to answer calls set; until then a change after a
// press is the presenter's own doing.
class FakeMain final : public ConnectionPanelOutput {
 public:
  Emitter<Void>& updateEmitter() override { return update; }
  VPNConnectionState vpnConnectionState() const override { return state; }
  std::optional<GeoLocation> currentGeoLocation() const override { return where; }
  // `restarting` lets a test mark a reconnect as one that a press ends, which the connection state
  // alone does not tell.
  bool pressEnds() const override { return state.is(State::Case::connected) || restarting; }
  void connect() override { ++connects; }
  void disconnect() override { ++disconnects; }
  void showInterface() override { ++shows; }

  void set(VPNConnectionState next, std::optional<GeoLocation> location) {
    // Both fields are stored before the emit, since the panel reads them while it reacts.
    state = std::move(next);
    where = std::move(location);
    update.emit(Void{});
  }

  Emitter<Void> update;
  VPNConnectionState state = State::initialize();
  std::optional<GeoLocation> where;
  bool restarting = false;
  int connects = 0, disconnects = 0, shows = 0;
};

class ConnectionPanelTest : public AppKitTest {
 protected:
  ConnectionPanelTest() {
    window->contentView()->addSubview(panel);
  }
  std::string image() const {
    // A panel without an image gives "none"; otherwise the bare file name is compared, whatever
    // folder it came from.
    const auto shown = panel->connectionSecureStatus()->image();
    return shown ? shown->file().filename().string() : "none";
  }

  std::shared_ptr<appkit::Window> window = shownWindow({0, 0, 300, 123});
  // Declared before the panel, which is built from it. The panel's presenter holds it weakly, so
  // this pointer keeps it alive.
  std::shared_ptr<FakeMain> main = std::make_shared<FakeMain>();
  std::shared_ptr<ConnectionPanelView> panel = ConnectionPanelBuilder::build(main);
};

const GeoLocation oslo{"203.0.113.5", "59.9", "10.7", "Oslo", "Norway"};

// Texts, colours that carry the state, the lock and whether the button
// may be pressed, for each connection state with and without a location.
TEST_F(ConnectionPanelTest, StateMapping) {
  struct Row {
    VPNConnectionState state;
    std::optional<GeoLocation> where;
    std::string status;  // key
    quartz::Color colour;
    std::string ip, location, image;
    bool enabled;
  };
  const auto yellow = ConnectionPanelView::progressColor;
  const auto green = ConnectionPanelView::connectedColor;
  const auto red = ConnectionPanelView::disconnectedColor;
  // With no city, the expected line is the whole country name, with neither a comma nor a code.
  const GeoLocation noCity{"203.0.113.9", "0", "0", std::nullopt, "Utopia"};
  const GeoLocation marked{"203.0.113.9", "0", "0", "<b>Bergen</b>", "Norway"};
  // prepare and initialize stand here only without a location. With one, connectionPanelState
  // returns nothing and the panel would still show the row before;
  // WithALocationSomeStatesKeepWhatIsShown covers that.
  const std::vector<Row> table = {
      {State::disconnected(), oslo, "connection.status.disconnected", red, "IP 203.0.113.5", "Oslo, NO",
       "connection.unlock.png", true},
      {State::disconnected(), noCity, "connection.status.disconnected", red, "IP 203.0.113.9", "Utopia",
       "connection.unlock.png", true},
      // Outside data is shown as text, never read as markup.
      {State::disconnected(), marked, "connection.status.disconnected", red, "IP 203.0.113.9", "<b>Bergen</b>, NO",
       "connection.unlock.png", true},
      // Not connected, whatever the location request does: the address
      // follows when it is known.
      {State::disconnected(), std::nullopt, "connection.status.disconnected", red, "", "", "connection.unlock.png",
       true},
      // Up, its address not known yet: a press ends it all the same.
      {State::connected(), std::nullopt, "connection.status.connecting", yellow, "", "", "none", true},
      {State::connected(), oslo, "connection.status.connected", green, "IP 203.0.113.5", "", "connection.lock.png",
       true},
      {State::connecting(), oslo, "connection.status.connecting", yellow, "", "", "none", false},
      {State::prepare(), std::nullopt, "connection.status.connecting", yellow, "", "", "none", false},
      {State::disconnecting(true), oslo, "connection.status.disconnecting", yellow, "", "", "none", false},
      {State::reconnect(State::connecting()), oslo, "connection.status.reconnecting", yellow, "", "", "none", false},
      {State::error(VPNError::message("x")), std::nullopt, "connection.status.disconnecting", yellow, "", "", "none",
       false},
      {State::error(VPNError::message("x")), oslo, "connection.status.disconnected", red, "IP 203.0.113.5", "Oslo, NO",
       "connection.unlock.png", true},
      {State::initialize(), std::nullopt, "connection.status.disconnecting", yellow, "", "", "none", false},
  };
  // The rows share one panel, so each one also checks that nothing is left from the row before,
  // such as an address or a lock once a progress state follows a final one.
  for (const auto& row : table) {
    SCOPED_TRACE(row.state.description() + (row.where ? " located" : " unlocated"));
    main->set(row.state, row.where);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localized(row.status));
    EXPECT_EQ(panel->connectionStatus()->textColor(), row.colour);
    EXPECT_EQ(panel->connectionIpAddress()->stringValue(), row.ip);
    EXPECT_EQ(panel->connectionLocation()->stringValue(), row.location);
    EXPECT_EQ(image(), row.image);
    // The connected row without a location expects true because pressEnds makes its Connecting
    // state endable. A connect under way shows the same text with the button off.
    EXPECT_EQ(panel->connectionLoader()->isEnabled(), row.enabled);
  }
}

// A place too long for the room beside the button ends in an ellipsis
// inside the panel rather than running off its edge.
TEST_F(ConnectionPanelTest, ALongPlaceEndsInAnEllipsisInsideThePanel) {
  const auto content = window->contentView();
  // Pinned at both sides, the panel is as wide as the content view, which sets the room the text
  // has.
  appkit::LayoutConstraint::activate({panel->leadingAnchor().equalTo(content->leadingAnchor()),
                                      panel->trailingAnchor().equalTo(content->trailingAnchor()),
                                      panel->topAnchor().equalTo(content->topAnchor())});
  main->set(State::disconnected(),
            GeoLocation{"185.246.211.254", "43.9", "17.7", "Santa Cruz de la Sierra", "Bosnia and Herzegovina"});
  // The layout has to run first: the cut text and the converted frame are read from its result.
  window->updateIfNeeded();
  const auto& location = *panel->connectionLocation();
  EXPECT_EQ(location.stringValue(), "Santa Cruz de la Sierra, BA");
  // stringValue keeps the full line, as checked above; the shortened text is found in the layer
  // that draws it.
  const auto shown = std::dynamic_pointer_cast<quartz::TextLayer>(appkit::test::textLayerOf(location));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->string().starts_with("Santa Cruz")) << shown->string();
  EXPECT_TRUE(shown->string().ends_with("\u2026")) << shown->string();
  EXPECT_LE(location.convertRectToView(location.bounds(), nullptr).maxX(), content->bounds().maxX());
}

TEST_F(ConnectionPanelTest, ATunnelDownReadsNotConnectedAtOnceAndTakesAPressBeforeItsAddressIsKnown) {
  main->set(State::connected(), oslo);
  // The location goes away with the tunnel, so the next state arrives without an address.
  main->set(State::disconnecting(true), std::nullopt);
  EXPECT_FALSE(panel->connectionLoader()->isEnabled());
  main->set(State::disconnected(), std::nullopt);
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.disconnected"));
  EXPECT_TRUE(panel->connectionLoader()->isEnabled());
  // The location request may take its time, or never be answered.
  clock_.advance(dispatch::seconds(40));
  // Nothing has changed since the last set: the update must draw the same final state again, not a
  // progress state.
  main->update.emit(Void{});
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.disconnected"));
  main->set(State::disconnected(), oslo);
  EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "IP 203.0.113.5");
  main->set(State::disconnected(), std::nullopt);
  // The address is empty again, yet the press connects, because didClickConnection looks at the
  // kind of state and not at its fields.
  panel->connectionLoader()->performClick();
  EXPECT_EQ(main->connects, 1);
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.connecting"));
}

// A tunnel that comes back by itself may wait for its server for good: the
// person can end it from the panel. A move to another server they started
// runs to its end.
TEST_F(ConnectionPanelTest, ATunnelComingBackByItselfTakesAPressThatEndsItAMoveDoesNot) {
  const struct {
    bool restarting;
    int disconnects;
  } cases[] = {{true, 1}, {false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restarting ? "the tunnel restarts" : "the engine moves");
    // Both rounds use the same FakeMain, so the count starts again from zero.
    main->disconnects = 0;
    main->set(State::connected(), oslo);
    // Set before the reconnect state is emitted, because the panel reads pressEnds during that
    // update and keeps the answer in its Reconnecting state.
    main->restarting = c.restarting;
    main->set(State::reconnect(State::connecting()), std::nullopt);
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.reconnecting"));
    EXPECT_EQ(panel->connectionLoader()->isEnabled(), c.restarting);
    // With `restarting` the stored state is endable and the press reaches disconnect, one call.
    // Without it the button is off and the count stays 0.
    panel->connectionLoader()->performClick();
    EXPECT_EQ(main->disconnects, c.disconnects);
    main->restarting = false;
  }
}

// A tunnel that drops by itself goes from connected straight to not
// connected: the button takes the look of a stopped tunnel all the same.
TEST_F(ConnectionPanelTest, ATunnelDroppedStraightFromConnectedLooksStopped) {
  main->set(State::connected(), oslo);
  // Makes sure the connected look was really taken, so that the last check shows a change.
  ASSERT_FALSE(panel->connectionLoader()->isDisconnected());
  main->set(State::disconnected(), std::nullopt);
  EXPECT_TRUE(panel->connectionLoader()->isDisconnected());
}

TEST_F(ConnectionPanelTest, WithALocationSomeStatesKeepWhatIsShown) {
  for (const auto& state : {State::initialize(), State::prepare()}) {
    // Each round starts from a drawn final state; the state set next must leave that text
    // standing.
    main->set(State::disconnected(), oslo);
    main->set(state, oslo);
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.disconnected"))
        << state.description();
  }
}

TEST_F(ConnectionPanelTest, APressConnectsFromDisconnectedAndDisconnectsFromConnectedOnly) {
  main->set(State::disconnected(), oslo);
  panel->connectionLoader()->performClick();
  EXPECT_EQ(main->connects, 1);
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.connecting"))
      << "shown at once, before the engine answers";
  panel->connectionLoader()->performClick();  // pressed while in progress: nothing
  EXPECT_EQ(main->connects, 1);
  main->set(State::connected(), oslo);
  // The connected state is the first to ask for the interface; the states and presses before it
  // added nothing to the count.
  EXPECT_EQ(main->shows, 1);
  main->update.emit(Void{});
  EXPECT_EQ(main->shows, 2) << "every connected render brings the window up";
  panel->connectionLoader()->performClick();
  EXPECT_EQ(main->disconnects, 1);
  // FakeMain has not reported a new state, and a disconnecting press, unlike a connecting one,
  // does not change the panel by itself.
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.connected"));
}

TEST_F(ConnectionPanelTest, AnimationsRestartOnlyOnANewStatusAndTheConnectedLookPlaysAfterEachReconnect) {
  main->set(State::connecting(), std::nullopt);
  const auto& keyhole = *panel->connectionLoader()->keyholeLayer();
  const auto keys = keyhole.animationKeys();
  ASSERT_FALSE(keys.empty());
  // Kept so that the animation under the same key can be compared after the state is repeated.
  const auto first = keyhole.animation(keys.front());
  main->set(State::connecting(), std::nullopt);
  EXPECT_EQ(keyhole.animation(keys.front()), first) << "the same status text does not restart the look";
  EXPECT_TRUE(panel->inprogress());
  main->set(State::connected(), oslo);
  EXPECT_EQ(panel->connectStatus(), true);
  EXPECT_FALSE(panel->inprogress());
  // The reconnect clears the connected mark. If it stayed true, the second connected state would
  // look like no change.
  main->set(State::reconnect(State::connecting()), std::nullopt);
  EXPECT_EQ(panel->connectStatus(), false) << "so the next connected state plays the connected look again";
  main->set(State::connected(), oslo);
  EXPECT_EQ(panel->connectStatus(), true);
}

// An attempt that fails straight back to "not connected" (the address from
// before it still known) ends the connecting look: no yellow chase beside
// the red text, the hint again, and the next press starts the look afresh.
TEST_F(ConnectionPanelTest, AFailedAttemptEndsTheConnectingLook) {
  // With the address known, both failures map to the same Disconnected state, so the button must
  // end up the same after either.
  for (const auto& failure : {State::disconnected(), State::error(VPNError::message("refused"))}) {
    SCOPED_TRACE(failure.description());
    main->set(State::disconnected(), oslo);
    const auto& loader = *panel->connectionLoader();
    panel->connectionLoader()->performClick();
    // The press already shows the connecting text, so this update repeats it, as the engine's
    // first report would.
    main->set(State::connecting(), oslo);
    // The failure arrives one second into the look, while it is still playing.
    clock_.advance(dispatch::seconds(1));
    main->set(failure, oslo);
    // Long enough for anything left of the connecting look to show itself, and well past the 35 s
    // of the hint.
    clock_.advance(dispatch::seconds(100));
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localized("connection.status.disconnected"));
    EXPECT_FALSE(panel->inprogress());
    EXPECT_FALSE(loader.connecting);
    EXPECT_EQ(loader.keyholeColor(), VessoraLoader::redColor) << "not the connecting yellow";
    EXPECT_TRUE(loader.isDisconnected()) << "so the hint plays again";

    // Presses again without a new state from the engine: the panel must accept a second attempt
    // from the failed one.
    panel->connectionLoader()->performClick();
    EXPECT_TRUE(loader.connecting) << "the same status text as the failed attempt still starts the look";
    clock_.advance(dispatch::seconds(4.5));
    EXPECT_EQ(loader.keyholeColor(), VessoraLoader::yellowColor);
    // Success has to end the look as well; the next round then starts over from the disconnected
    // state.
    main->set(State::connected(), oslo);
    EXPECT_FALSE(loader.connecting);
  }
}

// While disconnected the button hints every 35 s that it wants a press.
TEST_F(ConnectionPanelTest, TheButtonHintsAfter35SecondsWhileDisconnected) {
  main->set(State::disconnected(), oslo);
  const auto& circle = *panel->connectionLoader()->backgroundCircle();
  // The two advances add up to 35 s exactly: nothing at 34.9, the hint 0.1 later.
  clock_.advance(dispatch::seconds(34.9));
  EXPECT_FALSE(circle.animation("taphereanimation"));
  clock_.advance(dispatch::seconds(0.1));
  EXPECT_TRUE(circle.animation("taphereanimation"));
  panel->connectionLoader()->performClick();  // connecting stops the hint
  EXPECT_FALSE(circle.animation("taphereanimation"));
}

TEST_F(ConnectionPanelTest, ThePanelLetsGoOfAGoneMainPresenterAndIsHiddenUntilItsFirstState) {
  // Never added to a window and sent no update, this panel still holds the default state,
  // Undefined, the variant's first alternative.
  auto fresh = ConnectionPanelBuilder::build(main);
  EXPECT_TRUE(fresh->isHidden());
  // A weak pointer, so that the test itself does not keep the presenter alive.
  std::weak_ptr<ConnectionPanelViewOutput> presenter = panel->output();
  // The superview's reference and the fixture's both have to go. The presenter expires only if no
  // cycle with its view, and no reaction held by the emitter, still owns it.
  panel->removeFromSuperview();
  panel.reset();
  EXPECT_TRUE(presenter.expired());
  main->update.emit(Void{});  // the gone panel's reaction drops itself
  EXPECT_EQ(main->shows, 0);
}

// While the attempt runs, every update of the panel and of its window
// leaves the spin alone: the rings turn on without a jump.
TEST_F(ConnectionPanelTest, TheSpinRunsOnThroughEveryUpdateWhileConnecting) {
  main->set(State::disconnected(), oslo);
  window->updateIfNeeded();
  // The press starts the spin; FakeMain still says disconnected until the loop sets its first
  // state.
  panel->connectionLoader()->performClick();
  window->updateIfNeeded();
  const auto arc = panel->connectionLoader()->arcLayers().front();
  // Taken once before the loop, as the animation every later step must still find under this key.
  const auto spin = arc->animation("layer");
  ASSERT_TRUE(spin);
  // Reads the presentation layer, which carries the angle as animated at this moment; the layer's
  // own value would not show the turning.
  auto turned = [&] { return std::get<double>(quartz::valueForKeyPath(*arc->presentationLayer(), "transform.rotation.z")); };
  double last = turned();
  // Twelve steps of 0.25 s make 3 s of spin.
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE(step);
    clock_.advance(dispatch::seconds(0.25));
    // In turn, a step reports connecting, reports reconnecting, which changes the status text, or
    // reports nothing and only redraws.
    if (step % 3 == 0) main->set(State::connecting(), std::nullopt);
    if (step % 3 == 1) main->set(State::reconnect(State::connecting()), std::nullopt);
    // The redraw and the layout are asked for in each step, so that the spin is tested against
    // them even when no state arrives.
    panel->connectionLoader()->updateLayer();
    panel->connectionLoader()->setNeedsDisplay(true);
    panel->setNeedsLayout(true);
    window->updateIfNeeded();
    EXPECT_EQ(arc->animation("layer"), spin) << "the same spin, not a new one from zero";
    const double now = turned();
    // The angle comes back within one turn.
    const double moved = std::remainder(now - last, 2 * M_PI);
    // The remainder brings the difference to between minus and plus half a turn: from 6.2 to 0.1
    // it is -6.1, which becomes about 0.18.
    EXPECT_GT(std::abs(moved), 1e-6) << "still turning";
    EXPECT_LT(std::abs(moved), 0.5) << "no jump back to the start";
    // Each step is measured from the one before, so the limit of 0.5 radians holds for a quarter
    // of a second, not for the whole run.
    last = now;
  }
}

}  // namespace
}  // namespace vessora
