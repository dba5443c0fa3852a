#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/main/main_module_builder.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

class NotificationModuleInput;

// Shows the main screen on the first `main` route and hands `customer`,
// `connect` and `disconnect` to its presenter; serves the header (bell,
// pin) and the server list (places, choice). Finishing closes its own
// screen only. Main thread only.
class MainCoordinator final : public CoordinatorProtocol,
                              public MainModuleOutput,
                              public ServerCoordinatorOutput,
                              public std::enable_shared_from_this<MainCoordinator> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // What the application hands a new main coordinator.
  struct Parts {
    std::weak_ptr<ViewControllersStackManager> stackManager;
    std::weak_ptr<NotificationModuleInput> notification;
    std::shared_ptr<VPNSession> vpnSession;
    // The notification coordinator's, which outlives every screen; when
    // absent the coordinator keeps one that nothing feeds.
    Emitter<std::vector<NotificationLocal>>* scheduler = nullptr;
    // Whether the popover stays open; absent without a popover.
    std::function<std::optional<bool>()> popoverPinned;
    std::function<void(bool pinned)> setPopoverPinned;
    MainModuleDependencies dependencies;
  };

  MainCoordinator(Private, Parts parts);
  static std::shared_ptr<MainCoordinator> make(Parts parts);

  // The routes a main coordinator takes.
  static bool accepts(const Route& route);
  bool canHandle(const Route& route) override { return accepts(route); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  // MainModuleOutput
  std::shared_ptr<NotificationModuleInput> notification() const override { return parts_.notification.lock(); }
  Emitter<bool>& pinnedPopover() override { return pinnedPopover_; }
  std::shared_ptr<VPNSession> vpnSession() const override { return parts_.vpnSession; }
  Emitter<std::vector<NotificationLocal>>& scheduler() override;
  void route(const Route& route) override;

  // ServerCoordinatorOutput: the presenter, once the screen is built.
  std::shared_ptr<MainServerListInput> serverListInput() const override { return mainPresenterInput_; }

  const std::shared_ptr<MainPresenter>& mainPresenterInput() const { return mainPresenterInput_; }

 private:
  void followPinnedPopover();

  Parts parts_;
  std::shared_ptr<MainPresenter> mainPresenterInput_;
  std::weak_ptr<appkit::ViewController> pushed_;
  Emitter<bool> pinnedPopover_;
  Emitter<std::vector<NotificationLocal>> ownScheduler_;
};

}  // namespace vessora
