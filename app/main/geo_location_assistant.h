#pragma once

#include <memory>
#include <optional>

#include "foundation/async/emitter.h"
#include "platform/base/result.h"
#include "servers/geo_location.h"
#include "servers/geo_location_interactor.h"
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

class UserSettings;
class VPNAssistant;

// Keeps the user's public location current while the application runs. The
// location changes when a tunnel comes up or goes down, when the kill
// switch is turned on or off, and when a hive comes back (stopping what a
// lost one left running), so the assistant asks the API again after each
// of those, and right after a connect it insists, with pauses growing by a
// second, while the answer still shows the location from before the tunnel;
// after a disconnect, while it still shows the tunnel's. Every address a
// request sent through a tunnel saw is the tunnel's, and never taken for
// the person's own.
// Every outcome, a location or an error, is published on the emitter.
//
// Main queue only. Its subscriptions, pending fetches and answers hold it
// weakly; once its owner lets go they do nothing.
class GeoLocationAssistant : public std::enable_shared_from_this<GeoLocationAssistant> {
  struct Private {
    explicit Private() = default;
  };

 public:
  enum class GeoLocationError {
    // A disconnect was followed by answers that kept showing the tunnel's
    // address. (After a connect, answers that keep showing the old one
    // show the tunnel's exit: they are taken as its location.)
    empty,
    // Named for the kill switch; nothing raises it.
    killSwitch,
    // The request kept failing; the router's own error is not passed on.
    api,
    // The tunnel has just gone down; a new location is on the way.
    progress,
  };

  // One published outcome. The assistant is held weakly, since its own
  // emitter keeps the last value.
  struct Outcome {
    std::weak_ptr<GeoLocationAssistant> assistant;
    Result<GeoLocation> result;
  };

  // Each retry waits this much longer than the attempt before it, and the
  // answer to the attempt made at the last delay is final.
  static constexpr double kRetryStep = 1.0;
  static constexpr double kLastRetryDelay = 5.0;

  GeoLocationAssistant(Private, std::shared_ptr<GeoLocationInteractor> interactor,
                       std::shared_ptr<VPNAssistant> vpnAssistant, bool killSwitchEnabled);
  // Reads the kill-switch flag from `settings` (off without a record) and
  // starts following it and the VPN assistant's states. Sends nothing and
  // publishes nothing until one of them changes.
  static std::shared_ptr<GeoLocationAssistant> make(std::shared_ptr<GeoLocationInteractor> interactor,
                                                    std::shared_ptr<VPNAssistant> vpnAssistant,
                                                    UserSettings& settings);

  // The last location the geolocation request answered and this assistant
  // accepted, the one a later answer is compared with: none at start and
  // whenever it was dropped. Not the location the main screen shows, which
  // its presenter keeps (it starts from the catalogue's and outlives a
  // failed attempt).
  const std::optional<GeoLocation>& geoLocation() const { return geoLocation_; }
  // Whether `location` is one a request sent through a tunnel saw: an exit
  // of the provider's, never the person's own.
  bool seenThroughATunnel(const GeoLocation& location) const;
  bool killSwitchEnabled() const { return killSwitchEnabled_; }
  // The VPN assistant's state, which this one follows.
  const VPNConnectionState& connectionState() const;
  // Fires on the main queue.
  Emitter<Outcome>& geoLocationEmitter() { return geoLocationEmitter_; }

 private:
  void startObserving(UserSettings& settings);
  void handleConnectionState(const VPNConnectionState& state);
  void handleKillSwitch(bool enabled);
  void handleHelperReached();
  void scheduleFetch(VPNConnectionState state, double delay);
  void fetch(const VPNConnectionState& state, double delay);
  void handleAnswer(Result<GeoLocation> answer, const VPNConnectionState& state, double delay);
  void learnTunnelLocation(const GeoLocation& location);
  void publish(Result<GeoLocation> result);

  const std::shared_ptr<GeoLocationInteractor> interactor_;
  const std::shared_ptr<VPNAssistant> vpnAssistant_;
  std::optional<GeoLocation> geoLocation_;
  // The location last seen through a tunnel.
  std::optional<GeoLocation> tunnelLocation_;
  bool killSwitchEnabled_;
  Emitter<Outcome> geoLocationEmitter_;
};

const char* describe(GeoLocationAssistant::GeoLocationError error);

}  // namespace vessora
