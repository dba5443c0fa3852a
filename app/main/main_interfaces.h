#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/window/header_interfaces.h"
#include "foundation/async/emitter.h"
#include "messaging/notifications/notification_local.h"
#include "servers/screens/servers_coordinator.h"
#include "servers/server_record.h"
#include "ui/routes/route.h"

namespace vessora {

class NotificationModuleInput;
class VPNSession;

// The panels of the main screen, top to bottom.
enum class MainControllerComponent { notification, connection, servers, killswitch, remaining };

inline constexpr MainControllerComponent allMainControllerComponents[] = {
    MainControllerComponent::notification, MainControllerComponent::connection, MainControllerComponent::servers,
    MainControllerComponent::killswitch, MainControllerComponent::remaining};

// The main view controller, as its presenter drives it.
class MainControllerInput {
 public:
  virtual ~MainControllerInput() = default;
  virtual void showLoading(bool loading) = 0;
  virtual void setComponents(const std::vector<MainControllerComponent>& components) = 0;
};

// The presenter, as the main view controller tells it.
class MainControllerOutput {
 public:
  virtual ~MainControllerOutput() = default;
  virtual void viewDidLoad() = 0;
};

// The presenter, as the main coordinator and the server list ask it.
class MainPresenterInput : public MainControllerOutput, public MainServerListInput {
 public:
  virtual void connect() = 0;
  virtual void disconnect() = 0;
};

// The main coordinator, as the presenter and the header see it.
class MainModuleOutput : public HeaderControllerModuleOutput {
 public:
  // The notification module, whose unread mark the screen's header shows;
  // null once it is gone.
  virtual std::shared_ptr<NotificationModuleInput> notification() const = 0;
  virtual std::shared_ptr<VPNSession> vpnSession() const = 0;
  // Fires on the main queue.
  virtual Emitter<std::vector<NotificationLocal>>& scheduler() = 0;
  // Posts the route to the application.
  virtual void route(const Route& route) = 0;
};

}  // namespace vessora
