#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/routes/coordinator_protocol.h"
#include "ui/routes/navigator.h"

namespace vessora {

class ApplicationHost;
class EventComet;
class KillSwitchCoordinator;
class Session;
class VPNService;
class WindowContainers;

// The root of navigation. Every route reaches it (through the navigator the
// launch hands the screens, or directly from the application delegate), and
// it decides in a fixed order who serves it: itself (links, show, dock,
// undock, back, hide, quit), the first priority handler that accepts it, the
// preferences, the current screen coordinator or the one below it, or a new
// screen coordinator stacked above the current one. Main thread only.
class ApplicationCoordinator final : public CoordinatorProtocol,
                                     public std::enable_shared_from_this<ApplicationCoordinator> {
 public:
  struct Parts {
    std::shared_ptr<WindowContainers> containers;
    // The application object's side; it owns this coordinator.
    std::weak_ptr<ApplicationHost> host;
    // The priority handlers, asked in this order; an empty slot is skipped.
    std::shared_ptr<CoordinatorProtocol> hive;
    std::shared_ptr<KillSwitchCoordinator> killSwitch;
    std::shared_ptr<CoordinatorProtocol> updater;
    std::shared_ptr<CoordinatorProtocol> modal;
    std::shared_ptr<CoordinatorProtocol> notification;
    std::shared_ptr<CoordinatorProtocol> tutorial;
    // Receives every preference route; never part of the chain.
    std::shared_ptr<CoordinatorProtocol> preferences;
    // A new screen coordinator for a route (sign-in, main, servers, menu),
    // or null.
    std::function<std::shared_ptr<CoordinatorProtocol>(const Route&)> makeScreenCoordinator;
    // The signed-in session, whose loss sends the user back to sign-in
    // through `navigator`.
    std::shared_ptr<Session> session;
    Navigator navigator;
    // The protocol service of the current connection, if any.
    std::function<std::shared_ptr<VPNService>()> currentVPN;
    // Opens a web page in the user's browser (links it refuses are dropped).
    std::function<void(const std::string& url)> openLink;
    // How long quitting waits for the kill switch to be lifted and the
    // tunnel to be down before it ends without them.
    double quitTimeout = 10.0;
    // Leave and take back the mark by which the next hive to start lifts
    // a filter the quit could not (vpn/kill_switch/quit_mark.h); none
    // leaves no mark.
    std::function<bool()> leaveQuitMark;
    std::function<void()> takeBackQuitMark;
    // Where the start, every route and the quit are logged; none logs
    // nothing.
    EventComet* events = nullptr;
  };

  static std::shared_ptr<ApplicationCoordinator> make(Parts parts);

  // Starts the updater and the kill switch, then hands the first route (the
  // helper check) over directly and activates the application.
  void start() override;
  void navigate(const Route& route) override;
  bool canHandle(const Route&) override { return true; }

  enum class QuitState { running, quitting, ended };
  QuitState quitState() const { return quitState_; }
  // Lifts the kill switch, disconnects the tunnel and waits for it to be
  // down, all within `quitTimeout`, and then tells the host. Later calls
  // join the running sequence.
  void quit();

 private:
  explicit ApplicationCoordinator(Parts parts);
  void subscribeToSession();
  void show();
  void dock();
  void undock();
  void runFactory(const Route& route);
  std::shared_ptr<CoordinatorProtocol> popToCoordinator(const std::shared_ptr<CoordinatorProtocol>& target);
  void endQuit();
  void finishQuit();
  void filterLiftEnded(bool lifted);

  Parts parts_;
  std::vector<std::shared_ptr<CoordinatorProtocol>> priorityHandlers_;
  QuitState quitState_ = QuitState::running;
  // The quit's lift of the packet filter succeeded.
  bool filterLifted_ = false;
  // The mark by which the next hive lifts it was left.
  bool markLeft_ = false;
  bool awaitingTunnel_ = false;
};

}  // namespace vessora
