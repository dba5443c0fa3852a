#pragma once

#include <memory>
#include <optional>

#include "app/main/connection_panel_presenter.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "servers/screens/server_panel_presenter.h"
#include "vpn/screens/kil_switch_panel_presenter.h"

namespace vessora {

class MainPresenter;
class VPNAssistant;

// What each panel of the main screen may ask of the main presenter: one
// small port per panel, so that no panel reaches what another one uses. A
// port lives inside its presenter; a panel that holds its port holds the
// presenter.

// The panel reads the connection state where the presenter would, from the
// screen's VPN assistant.
class ConnectionPanelPort final : public ConnectionPanelOutput {
 public:
  ConnectionPanelPort(MainPresenter& presenter, const VPNAssistant& vpnAssistant)
      : presenter_(presenter), vpnAssistant_(vpnAssistant) {}
  Emitter<Void>& updateEmitter() override;
  VPNConnectionState vpnConnectionState() const override;
  std::optional<GeoLocation> currentGeoLocation() const override;
  bool pressEnds() const override;
  void connect() override;
  void disconnect() override;
  void showInterface() override;

 private:
  MainPresenter& presenter_;
  const VPNAssistant& vpnAssistant_;
};

class ServerPanelPort final : public ServerPanelOutput {
 public:
  explicit ServerPanelPort(MainPresenter& presenter) : presenter_(presenter) {}
  Emitter<Void>& updateEmitter() override;
  std::optional<ServerRecord> selectedRecord() const override;
  std::optional<Customer> customer() const override;
  bool hasModuleOutput() const override;

 private:
  MainPresenter& presenter_;
};

class NotificationPanelPort final : public NotificationPanelOutput {
 public:
  explicit NotificationPanelPort(MainPresenter& presenter) : presenter_(presenter) {}
  void notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel) override;

 private:
  MainPresenter& presenter_;
};

// The kill-switch row reads nothing of the main screen; it only keeps it.
class KilSwitchPanelPort final : public KilSwitchPanelOutput {};

}  // namespace vessora
