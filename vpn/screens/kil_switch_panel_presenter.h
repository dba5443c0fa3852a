#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/async/emitter.h"
#include "foundation/store/vpn_type.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

class UserSettings;
class VPNAssistant;

// The main presenter as the kill-switch row knows it: only as its owner.
class KilSwitchPanelOutput {
 public:
  virtual ~KilSwitchPanelOutput() = default;
};

// The row as its presenter drives it.
class KilSwitchPanelViewInput {
 public:
  virtual ~KilSwitchPanelViewInput() = default;
  virtual void setSwitchOn(bool on) = 0;
  virtual void setRowHidden(bool hidden) = 0;
  // Shows the line that says how the filter differs from the switch, or
  // hides it.
  virtual void setFilterLine(const std::optional<std::string>& line) = 0;
};

// What the row's view asks of its presenter.
class KilSwitchPanelViewOutput {
 public:
  struct HelpTexts {
    std::string title;
    std::string description;
  };
  virtual ~KilSwitchPanelViewOutput() = default;
  virtual HelpTexts helpTexts() const = 0;
  virtual void switchChanged(bool on) = 0;
  // The row was put on screen: show or hide it and show the stored state.
  virtual void viewAttached() = 0;
};

// Binds the row's switch to the stored kill-switch setting, both ways, and
// keeps the kill switch off and out of sight for OpenVPN over TCP: the TCP
// the tunnel runs over, or the next connect takes, which is not the stored
// transport where the server has no entry for it. It never talks to the
// kill switch itself: that follows the setting. It only hears what the
// filter holds: the switch shows the stored choice, with a line while the
// filter is not that (on and not in force yet, off and still blocking).
// Main queue only.
class KilSwitchPanelPresenter final : public KilSwitchPanelViewOutput,
                                      public std::enable_shared_from_this<KilSwitchPanelPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  KilSwitchPanelPresenter(Private, std::weak_ptr<KilSwitchPanelOutput> output, UserSettings& settings,
                          std::weak_ptr<VPNAssistant> engine, Emitter<KillSwitchFilter>* filter);
  // Follows the setting, the VPN type and the VPN configuration at once;
  // with an engine its current server and connection states, and when
  // given, what the filter holds.
  static std::shared_ptr<KilSwitchPanelPresenter> make(std::weak_ptr<KilSwitchPanelOutput> output,
                                                       UserSettings& settings,
                                                       std::weak_ptr<VPNAssistant> engine = {},
                                                       Emitter<KillSwitchFilter>* filter = nullptr);

  void setViewInput(std::weak_ptr<KilSwitchPanelViewInput> view) { view_ = std::move(view); }

  HelpTexts helpTexts() const override;
  void switchChanged(bool on) override;
  void viewAttached() override;

  // Hides the row for OpenVPN over TCP (the engine's transport where it
  // knows one, else the stored one, where an absent one counts as TCP) and
  // turns the stored setting off; shows it for anything else.
  void applyTransportRule(std::optional<VPNType> type);

 private:
  void subscribe();
  std::optional<VPNType> storedType() const;
  bool storedOn() const;
  // The stored value, and how the filter differs from it.
  void showSwitch(bool stored);

  std::weak_ptr<KilSwitchPanelOutput> output_;
  std::weak_ptr<KilSwitchPanelViewInput> view_;
  UserSettings& settings_;
  std::weak_ptr<VPNAssistant> engine_;
  Emitter<KillSwitchFilter>* filter_;
};

}  // namespace vessora
