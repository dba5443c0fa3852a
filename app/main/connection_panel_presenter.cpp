/*
 * Maps the connection state and the known location to a panel state, draws it through the view,
 * and turns presses into connect or disconnect requests. An update goes through refresh,
 * connectionPanelState and setState, which stores the state and then renders it. A press is judged
 * by the stored state, not by asking the engine again. The main presenter and the view are held
 * weakly, and a call to one that is gone is skipped.
 */
#include "app/main/connection_panel_presenter.h"

#include "platform/dispatch/thread_check.h"
#include "platform/system/bundle.h"
#include "servers/list/country_resolver.h"

namespace vessora {
namespace {

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

}  // namespace

std::optional<ConnectionPanelState> connectionPanelState(const VPNConnectionState& state,
                                                         const std::optional<GeoLocation>& location,
                                                         bool pressEnds) {
  using Case = VPNConnectionState::Case;
  switch (state.kind()) {
    case Case::disconnecting: return ConnectionPanelState::disconnecting();
    case Case::reconnect: return ConnectionPanelState::reconnecting(pressEnds);
    case Case::connecting: return ConnectionPanelState::connecting();
    case Case::prepare:
      // Nothing returned means refresh neither stores nor draws: a panel that reads "Oslo, NO"
      // keeps doing so during the preparation.
      if (location) return std::nullopt;
      return ConnectionPanelState::connecting();
    case Case::connected:
      // Up, with its address still being measured (which may take a while,
      // or fail): the press that ends it works meanwhile.
      if (!location) return ConnectionPanelState::connecting(pressEnds);
      return ConnectionPanelState::connected(location->ip, true);
    case Case::disconnected:
      // No tunnel is a final state whatever the location request does: the
      // address follows when it is known, and the button works meanwhile.
      if (!location) return ConnectionPanelState::disconnected("", "", "");
      return ConnectionPanelState::disconnected(location->ip, location->city.value_or(""),
                                                location->country.value_or(""));
    case Case::error:
      // A failed attempt that stays failed must still let the person try
      // again: with the address known, it reads as not connected.
      if (!location) return ConnectionPanelState::disconnecting();
      // The error's own details are dropped here; the panel gets the plain Disconnected state,
      // from which a press connects.
      return ConnectionPanelState::disconnected(location->ip, location->city.value_or(""),
                                                location->country.value_or(""));
    case Case::initialize:
      if (location) return std::nullopt;
      return ConnectionPanelState::disconnecting();
  }
  return std::nullopt;
}

std::string connectionLocationLine(const std::string& city, const std::string& country) {
  // Without a city the country keeps its full name, as in "Utopia"; with one it shrinks to its
  // code, as in "Oslo, NO".
  if (city.empty()) return country;
  return city + ", " + CountryResolver::code(country);
}

void ConnectionPanelPresenter::setState(ConnectionPanelState state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Stored before drawing, because render and endable both read state_.
  state_ = std::move(state);
  render();
}

void ConnectionPanelPresenter::refresh() {
  auto output = output_.lock();
  if (!output) return;
  if (auto next = connectionPanelState(output->vpnConnectionState(), output->currentGeoLocation(),
                                       output->pressEnds())) {
    setState(std::move(*next));
  }
}

void ConnectionPanelPresenter::didMoveToSuperview() { refresh(); }

void ConnectionPanelPresenter::didClickConnection() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (state_.is<ConnectionPanelState::Disconnected>()) {
    // Shown at once: the press must answer before the engine does.
    setState(ConnectionPanelState::connecting());
    // Comes after setState, so that an update connect() sets off within the call is drawn last.
    if (auto output = output_.lock()) output->connect();
  } else if (state_.is<ConnectionPanelState::Connected>() || endable()) {
    // No state is set here: the panel goes on showing the tunnel until the main presenter reports
    // a change.
    if (auto output = output_.lock()) output->disconnect();
  }
}

// get_if gives null for an alternative that is not held, so Disconnecting and Undefined come out
// false.
bool ConnectionPanelPresenter::endable() const {
  const auto* reconnecting = std::get_if<ConnectionPanelState::Reconnecting>(&state_.value);
  const auto* connecting = std::get_if<ConnectionPanelState::Connecting>(&state_.value);
  return (reconnecting && reconnecting->endable) || (connecting && connecting->endable);
}

void ConnectionPanelPresenter::render() {
  auto view = viewInput_.lock();
  if (!view) return;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ConnectionPanelState::Connected>) {
          view->update(true, "IP " + s.ip, "", s.secured, localized("connection.status.connected"));
          view->setConnectionEnabled(true);
          if (auto output = output_.lock()) output->showInterface();
        } else if constexpr (std::is_same_v<S, ConnectionPanelState::Disconnected>) {
          // An address not known yet gives an empty text rather than a bare "IP ".
          view->update(false, s.ip.empty() ? "" : "IP " + s.ip, connectionLocationLine(s.city, s.country), false,
                       localized("connection.status.disconnected"));
          view->setConnectionEnabled(true);
        } else if constexpr (std::is_same_v<S, ConnectionPanelState::Undefined>) {
          view->hide();
        } else {
          view->setConnectionEnabled(endable());
          // This branch takes whatever the tests above leave, so an alternative added to the
          // variant would read as reconnecting until it gets a case of its own.
          const char* key = std::is_same_v<S, ConnectionPanelState::Connecting>      ? "connection.status.connecting"
                            : std::is_same_v<S, ConnectionPanelState::Disconnecting> ? "connection.status.disconnecting"
                                                                                     : "connection.status.reconnecting";
          view->showProgress(localized(key), state_);
        }
      },
      state_.value);
}

}  // namespace vessora
