#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/customer.h"
#include "foundation/async/emitter.h"
#include "vpn/traffic/interface_address.h"
#include "vpn/traffic/traffic_text.h"
#include "vpn/traffic/traffic_usage.h"
#include "vpn/engine/tunnel_state_source.h"

namespace vessora {

class CustomerModuleInput;
class EventComet;

// The traffic figures the provider reports, in megabytes.
struct TrafficPanelData {
  std::uint64_t total = 0;
  std::uint64_t left = 0;
};

// What the presenter shows through the panel's view.
class TrafficPanelViewInput {
 public:
  virtual ~TrafficPanelViewInput() = default;
  virtual void setProgress(double ratio) = 0;
  virtual void setText(const TrafficText& text) = 0;
  virtual void setHidden(bool hidden) = 0;
};

// What the panel's view tells its presenter.
class TrafficPanelViewOutput {
 public:
  virtual ~TrafficPanelViewOutput() = default;
  virtual void viewAttached() = 0;
  virtual void upgradeTapped() = 0;
};

// Keeps the running count of bytes a free account used, from the
// provider's figures and, between them, the tunnel interface's counter, and
// shows how much of the allowance is left. Main queue only.
class TrafficPanelPresenter : public TrafficPanelViewOutput,
                              public std::enable_shared_from_this<TrafficPanelPresenter> {
 public:
  struct Sources {
    std::shared_ptr<CustomerModuleInput> customers;
    std::shared_ptr<TunnelStateSource> tunnel;
    Emitter<TrafficPanelData>* trafficData = nullptr;
    std::shared_ptr<InterfaceAddress> interfaces;
    std::shared_ptr<TrafficUsage> usage;
    EventComet* events = nullptr;
    // Opens the upgrade page.
    std::function<void(const std::string& url)> openURL;
  };

  static std::shared_ptr<TrafficPanelPresenter> make(Sources sources);

  void setView(std::weak_ptr<TrafficPanelViewInput> view) { view_ = std::move(view); }

  void viewAttached() override;
  void upgradeTapped() override;
  void customerChanged(const Customer& customer);
  void trafficDataChanged(const TrafficPanelData& data);
  void bytesCountChanged(std::uint64_t count);
  void connectionStateChanged(const VPNConnectionState& state, const std::optional<TunnelService>& service);
  void recordChanged(const InterfaceAddress::Counters& record);

 private:
  explicit TrafficPanelPresenter(Sources sources) : sources_(std::move(sources)) {}
  void subscribe();
  void follow(const InterfaceAddress::RecordPtr& record);
  void show(bool shown);

  const Sources sources_;
  std::weak_ptr<TrafficPanelViewInput> view_;
  InterfaceAddress::RecordPtr currentRecord_;
  std::optional<std::uint64_t> trafficAllowed_;
  std::optional<Customer::Plan::Kind> customerPlan_;
  std::optional<std::string> actionURL_;
  std::uint64_t currentUsage_ = 0;
};

}  // namespace vessora
