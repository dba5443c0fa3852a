#include "app/main/geo_location_assistant.h"

#include <utility>

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/engine/vpn_assistant.h"

namespace vessora {

GeoLocationAssistant::GeoLocationAssistant(Private, std::shared_ptr<GeoLocationInteractor> interactor,
                                           std::shared_ptr<VPNAssistant> vpnAssistant, bool killSwitchEnabled)
    : interactor_(std::move(interactor)),
      vpnAssistant_(std::move(vpnAssistant)),
      killSwitchEnabled_(killSwitchEnabled) {}

std::shared_ptr<GeoLocationAssistant> GeoLocationAssistant::make(std::shared_ptr<GeoLocationInteractor> interactor,
                                                                 std::shared_ptr<VPNAssistant> vpnAssistant,
                                                                 UserSettings& settings) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto& record = settings.settings();
  auto assistant = std::make_shared<GeoLocationAssistant>(Private{}, std::move(interactor), std::move(vpnAssistant),
                                                          record && record->killSwitchEnabled());
  assistant->startObserving(settings);
  return assistant;
}

void GeoLocationAssistant::startObserving(UserSettings& settings) {
  const std::weak_ptr<GeoLocationAssistant> weak = weak_from_this();
  // The VPN assistant publishes on the main queue already.
  vpnAssistant_->connectionStateEmitter().subscribe([weak](const VPNConnectionState& state) {
    auto self = weak.lock();
    if (!self) return false;
    self->handleConnectionState(state);
    return true;
  });
  // Also on the main queue.
  vpnAssistant_->helperReachedEmitter().subscribe([weak](const Void&) {
    auto self = weak.lock();
    if (!self) return false;
    self->handleHelperReached();
    return true;
  });
  // Settings may be stored on any thread; the assistant lives on the main
  // queue.
  settings.killSwitchEmitter.subscribe([weak](const bool& enabled) {
    if (weak.expired()) return false;
    dispatch::Queue::main().async([weak, enabled] {
      if (auto self = weak.lock()) self->handleKillSwitch(enabled);
    });
    return true;
  });
}

const VPNConnectionState& GeoLocationAssistant::connectionState() const { return vpnAssistant_->connectionState(); }

void GeoLocationAssistant::handleConnectionState(const VPNConnectionState& state) {
  const auto& old = vpnAssistant_->previousConnectionState();
  if (state == old) return;
  using Case = VPNConnectionState::Case;
  switch (state.kind()) {
    case Case::disconnecting:
    case Case::reconnect:
      // The public address is about to change; until a new answer comes the
      // old one is no longer known to be true.
      geoLocation_.reset();
      return;
    case Case::connected:
      scheduleFetch(state, 0);
      return;
    case Case::disconnected:
      // During a move to another server the new tunnel follows at once, and
      // the fetch comes with its `connected`.
      if (vpnAssistant_->requiredServer()) return;
      if (old.is(Case::connecting) || old.is(Case::connected) || old.is(Case::disconnecting)) {
        geoLocation_.reset();
        publish(GeoLocationError::progress);
      }
      scheduleFetch(state, 0);
      return;
    case Case::error:
    case Case::initialize:
    case Case::prepare:
    case Case::connecting:
      return;
  }
}

void GeoLocationAssistant::handleHelperReached() {
  // A hive that comes back stops the tunnel a lost one left running, which
  // the location asked once that tunnel read down may have come through.
  const auto& state = connectionState();
  if (!state.is(VPNConnectionState::Case::disconnected) || vpnAssistant_->requiredServer()) return;
  scheduleFetch(state, 0);
}

void GeoLocationAssistant::handleKillSwitch(bool enabled) {
  if (std::exchange(killSwitchEnabled_, enabled) == enabled) return;
  // The firewall may now route, or block, what the API sees of the user.
  if (connectionState().is(VPNConnectionState::Case::connected) ||
      connectionState().is(VPNConnectionState::Case::disconnected)) {
    geoLocation_.reset();
    scheduleFetch(connectionState(), 0);
  }
}

void GeoLocationAssistant::scheduleFetch(VPNConnectionState state, double delay) {
  dispatch::Queue::main().asyncAfter(dispatch::seconds(delay),
                                     [weak = weak_from_this(), state = std::move(state), delay] {
                                       if (auto self = weak.lock()) self->fetch(state, delay);
                                     });
}

void GeoLocationAssistant::fetch(const VPNConnectionState& state, double delay) {
  // A state change since scheduling ends the chain without a trace.
  if (connectionState() != state) return;
  // What a request sent through a tunnel sees is the tunnel's, whenever it
  // comes back: unless it is the location from before the tunnel, which
  // the API may still see right after a connect. Without that one to tell
  // them apart, an answer that comes back too late says nothing.
  const bool throughTunnel = state.is(VPNConnectionState::Case::connected);
  interactor_->requestGeoLocation(
      [weak = weak_from_this(), state, delay, throughTunnel,
       before = throughTunnel ? geoLocation_ : std::nullopt](Result<GeoLocation> answer) {
        auto self = weak.lock();
        if (!self) return;
        if (self->connectionState() != state) {
          if (throughTunnel && before && answer.isSuccess() && answer.value() != *before) {
            self->learnTunnelLocation(answer.value());
          }
          return;
        }
        self->handleAnswer(std::move(answer), state, delay);
      });
}

void GeoLocationAssistant::learnTunnelLocation(const GeoLocation& location) {
  tunnelLocation_ = location;
  const auto& now = connectionState();
  if (now.is(VPNConnectionState::Case::disconnected) && geoLocation_ == location) {
    // An answer asked once the tunnel read down came back first and was
    // taken for the person's: it came through the tunnel too, which
    // outlives a lost hive until the next hive stops it.
    geoLocation_.reset();
    publish(GeoLocationError::progress);
    scheduleFetch(now, 0);
  }
}

bool GeoLocationAssistant::seenThroughATunnel(const GeoLocation& location) const {
  return tunnelLocation_ == location;
}

void GeoLocationAssistant::handleAnswer(Result<GeoLocation> answer, const VPNConnectionState& state, double delay) {
  if (answer.isFailure()) {
    geoLocation_.reset();
    if (delay < kLastRetryDelay) {
      scheduleFetch(state, delay + kRetryStep);
    } else {
      publish(GeoLocationError::api);
    }
    return;
  }
  // Right after a connect the API may still see the address from before the
  // tunnel; right after a tunnel went down, the tunnel's own: its program
  // outlives a lost hive until the next hive stops it.
  const bool down = connectionState().is(VPNConnectionState::Case::disconnected);
  const bool connected = connectionState().is(VPNConnectionState::Case::connected);
  if (down ? tunnelLocation_ == answer.value() : geoLocation_ == answer.value()) {
    if (delay < kLastRetryDelay) return scheduleFetch(state, delay + kRetryStep);
    if (down) {
      geoLocation_.reset();
      return publish(GeoLocationError::empty);
    }
    // Seen through the tunnel for the whole wait, the address is the
    // tunnel's: the one held before it was too (a tunnel its hive left
    // running when it was lost). Without it the tunnel would read as
    // still coming up for as long as it runs.
  }
  geoLocation_ = answer.value();
  if (connected) tunnelLocation_ = answer.value();
  publish(std::move(answer));
}

void GeoLocationAssistant::publish(Result<GeoLocation> result) {
  VESSORA_ASSERT_MAIN_QUEUE();
  geoLocationEmitter_.emit({weak_from_this(), std::move(result)});
}

const char* describe(GeoLocationAssistant::GeoLocationError error) {
  switch (error) {
    case GeoLocationAssistant::GeoLocationError::empty:
      return "the location did not change after connecting";
    case GeoLocationAssistant::GeoLocationError::killSwitch:
      return "the kill switch stands in the way";
    case GeoLocationAssistant::GeoLocationError::api:
      return "the geolocation request kept failing";
    case GeoLocationAssistant::GeoLocationError::progress:
      return "the tunnel went down; a new location is on the way";
  }
  return "unknown geolocation error";
}

}  // namespace vessora
