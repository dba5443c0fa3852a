/*
 * Passes the panels' questions and presses on to the one main presenter, whose state and update
 * emitter they share; the connection state and pressEnds() come straight from the VPN assistant.
 */
#include "app/main/main_panel_ports.h"

#include "app/main/main_presenter.h"
#include "vpn/engine/vpn_assistant.h"

namespace vessora {

Emitter<Void>& ConnectionPanelPort::updateEmitter() { return presenter_.updateEmitter(); }
VPNConnectionState ConnectionPanelPort::vpnConnectionState() const { return vpnAssistant_.connectionState(); }
std::optional<GeoLocation> ConnectionPanelPort::currentGeoLocation() const { return presenter_.currentGeoLocation(); }
// The presenter's disconnect() makes this same test, so a press while it is false ends nothing.
bool ConnectionPanelPort::pressEnds() const { return vpnAssistant_.pressEnds(); }
void ConnectionPanelPort::connect() { presenter_.connect(); }
void ConnectionPanelPort::disconnect() { presenter_.disconnect(); }
void ConnectionPanelPort::showInterface() { presenter_.showInterface(); }

Emitter<Void>& ServerPanelPort::updateEmitter() { return presenter_.updateEmitter(); }
// Goes empty when a catalogue load starts, as startServerPipeline() resets the context.
std::optional<ServerRecord> ServerPanelPort::selectedRecord() const { return presenter_.context().selectedRecord; }
std::optional<Customer> ServerPanelPort::customer() const { return presenter_.customer(); }
// The presenter holds its output weakly, so this turns false once that is destroyed.
bool ServerPanelPort::hasModuleOutput() const { return presenter_.output() != nullptr; }

void NotificationPanelPort::notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel) {
  presenter_.notificationPanelDidAttach(panel);
}

}  // namespace vessora
