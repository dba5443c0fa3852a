/*
 * Turns changes of settings, engine and filter into two updates of the row: `showSwitch` for the
 * switch and its line, `applyTransportRule` for whether the row is shown at all. A flip by the
 * user only goes into the settings, and the row hears of it through the same emitter as any other
 * change. The transport rule can write the setting too, so it may in turn lead to `showSwitch`.
 */
#include "vpn/screens/kil_switch_panel_presenter.h"

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/lowercased.h"
#include "platform/dispatch/queue.h"
#include "platform/system/bundle.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/screens/kill_switch_mark.h"

namespace vessora {

// Settings and filter are held without ownership and must outlive the presenter; output and engine
// are weak and may go earlier.
KilSwitchPanelPresenter::KilSwitchPanelPresenter(Private, std::weak_ptr<KilSwitchPanelOutput> output,
                                                 UserSettings& settings, std::weak_ptr<VPNAssistant> engine,
                                                 Emitter<KillSwitchFilter>* filter)
    : output_(std::move(output)), settings_(settings), engine_(std::move(engine)), filter_(filter) {}

std::shared_ptr<KilSwitchPanelPresenter> KilSwitchPanelPresenter::make(std::weak_ptr<KilSwitchPanelOutput> output,
                                                                      UserSettings& settings,
                                                                      std::weak_ptr<VPNAssistant> engine,
                                                                      Emitter<KillSwitchFilter>* filter) {
  auto presenter = std::make_shared<KilSwitchPanelPresenter>(Private{}, std::move(output), settings,
                                                             std::move(engine), filter);
  // Cannot move into the constructor: `weak_from_this()` is empty until `make_shared` has
  // finished, and the callbacks would find no presenter.
  presenter->subscribe();
  return presenter;
}

void KilSwitchPanelPresenter::subscribe() {
  std::weak_ptr<KilSwitchPanelPresenter> weak = weak_from_this();
  // Settings may be stored on any thread; the row is the main queue's.
  settings_.killSwitchEmitter.subscribe([weak](const bool& on) {
    // Checked here on the storing thread and again in the queued block, because the presenter may
    // go away in between.
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak, on] {
      if (auto self = weak.lock()) self->showSwitch(on);
    });
    return true;
  });
  if (filter_) {
    filter_->subscribe([weak](const KillSwitchFilter&) {
      auto self = weak.lock();
      // The emitted value describes the filter, not the switch, so the stored choice is read
      // again.
      if (self) self->showSwitch(self->storedOn());
      return self != nullptr;
    });
  }
  settings_.vpnTypeEmitter.subscribe([weak](const std::optional<VPNType>& type) {
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak, type] {
      if (auto self = weak.lock()) self->applyTransportRule(type);
    });
    return true;
  });
  settings_.vpnConfigurationEmitter.subscribe([weak](const Void&) {
    if (weak.expired()) return false;
    dispatch::onMainQueue([weak] {
      if (auto self = weak.lock()) self->applyTransportRule(self->storedType());
    });
    return true;
  });
  auto engine = engine_.lock();
  // Only engine subscriptions may follow this return; others would be skipped when there is no
  // engine.
  if (!engine) return;
  // The engine publishes on the main queue.
  const auto follow = [weak] {
    auto self = weak.lock();
    if (self) self->applyTransportRule(self->storedType());
    return self != nullptr;
  };
  engine->currentServerEmitter().subscribe([follow](const Void&) { return follow(); });
  engine->connectionStateEmitter().subscribe([follow](const VPNConnectionState&) { return follow(); });
}

// Missing settings or a missing type give nothing, which the transport rule treats as not OpenVPN,
// so the row stays visible.
std::optional<VPNType> KilSwitchPanelPresenter::storedType() const {
  const auto& settings = settings_.settings();
  const auto raw = settings ? settings->vpnType() : std::nullopt;
  if (!raw) return std::nullopt;
  return vpnTypeFromRawValue(*raw);
}

KilSwitchPanelViewOutput::HelpTexts KilSwitchPanelPresenter::helpTexts() const {
  const auto bundle = system::Bundle::main();
  return {bundle->localizedString("connection.killswitch.help.title"),
          bundle->localizedString("connection.killswitch.help.description")};
}

bool KilSwitchPanelPresenter::storedOn() const {
  const auto& settings = settings_.settings();
  return settings && settings->killSwitchEnabled();
}

void KilSwitchPanelPresenter::showSwitch(bool stored) {
  auto view = view_.lock();
  if (!view) return;
  view->setSwitchOn(stored);
  view->setFilterLine(kill_switch_mark::line(stored, filter_));
}

void KilSwitchPanelPresenter::switchChanged(bool on) { settings_.setKillSwitch(on); }

// The engine's transport wins over the stored one: with "udp" from the engine and "TCP" stored,
// the row stays. The stored value counts only when the engine names none, and must then match
// "TCP" exactly. The setting is turned off even while no view is attached.
void KilSwitchPanelPresenter::applyTransportRule(std::optional<VPNType> type) {
  const auto& settings = settings_.settings();
  const auto engine = engine_.lock();
  const auto used = engine ? engine->openVPNTransport() : std::nullopt;
  const auto proto = settings ? settings->proto() : std::nullopt;
  // The catalogue spells its transports in any case.
  const bool overTCP = type == VPNType::openVPN &&
                       (used ? lowercased(*used) == "tcp" : proto.value_or(UserSettings::defaultProto) == "TCP");
  // Publishes `false` only when the kill switch was on.
  if (overTCP) settings_.setKillSwitch(false);
  if (auto view = view_.lock()) view->setRowHidden(overTCP);
}

void KilSwitchPanelPresenter::viewAttached() {
  // Goes first because it may turn the stored setting off, which `storedOn()` reads next.
  applyTransportRule(storedType());
  showSwitch(storedOn());
}

}  // namespace vessora
