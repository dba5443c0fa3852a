#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main/connection_panel_state.h"
#include "foundation/async/emitter.h"
#include "platform/base/result.h"
#include "servers/geo_location.h"
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

// The main presenter, as the connection panel reads and asks it.
class ConnectionPanelOutput {
 public:
  virtual ~ConnectionPanelOutput() = default;
  // Fires on the main queue whenever what the main screen shows has changed.
  virtual Emitter<Void>& updateEmitter() = 0;
  virtual VPNConnectionState vpnConnectionState() const = 0;
  virtual std::optional<GeoLocation> currentGeoLocation() const = 0;
  // Whether a press ends the tunnel now, as the engine rules: one is up,
  // its address known or not, or it is coming back by itself.
  virtual bool pressEnds() const = 0;
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  // Brings the popover or window up, through the main coordinator.
  virtual void showInterface() = 0;
};

// The panel view, as its presenter drives it.
class ConnectionPanelViewInput {
 public:
  virtual ~ConnectionPanelViewInput() = default;
  virtual void update(bool connected, const std::string& ip, const std::string& location, bool secured,
                      const std::string& status) = 0;
  virtual void showProgress(const std::string& status, const ConnectionPanelState& state) = 0;
  virtual void hide() = 0;
  virtual void setConnectionEnabled(bool enabled) = 0;
};

// The panel presenter, as its view tells it.
class ConnectionPanelViewOutput {
 public:
  virtual ~ConnectionPanelViewOutput() = default;
  virtual void didMoveToSuperview() = 0;
  virtual void didClickConnection() = 0;
};

// Turns the main presenter's connection state and location into what the
// connection panel shows, and a press of its button into a connect or a
// disconnect. Main thread only.
class ConnectionPanelPresenter final : public ConnectionPanelViewOutput,
                                       public std::enable_shared_from_this<ConnectionPanelPresenter> {
 public:
  explicit ConnectionPanelPresenter(std::weak_ptr<ConnectionPanelOutput> output) : output_(std::move(output)) {}

  void setViewInput(std::weak_ptr<ConnectionPanelViewInput> view) { viewInput_ = std::move(view); }
  const ConnectionPanelState& state() const { return state_; }
  // Every assignment renders, an equal state too.
  void setState(ConnectionPanelState state);

  // Recomputes the state from the main presenter.
  void refresh();
  void didMoveToSuperview() override;
  void didClickConnection() override;

 private:
  void render();
  // Shows a passing state over a tunnel a press ends.
  bool endable() const;

  std::weak_ptr<ConnectionPanelOutput> output_;
  std::weak_ptr<ConnectionPanelViewInput> viewInput_;
  ConnectionPanelState state_;
};

// The state the panel takes for a connection state and a location; absent
// where the panel keeps what it shows.
std::optional<ConnectionPanelState> connectionPanelState(const VPNConnectionState& state,
                                                         const std::optional<GeoLocation>& location,
                                                         bool pressEnds = false);

// "City, CC", or the country alone when the city is empty.
std::string connectionLocationLine(const std::string& city, const std::string& country);

}  // namespace vessora
