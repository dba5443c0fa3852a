#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "servers/screens/servers_controller.h"
#include "servers/screens/servers_presenter.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

// The main screen's presenter as the server list reaches it.
class MainServerListInput {
 public:
  virtual ~MainServerListInput() = default;
  virtual SharedServerRecords availableServerRecords() const = 0;
  virtual void didSelectServer(const ServerRecord& record) = 0;
};

// What the main screen's coordinator offers the server list's coordinator,
// which finds it as the coordinator below it.
class ServerCoordinatorOutput {
 public:
  virtual ~ServerCoordinatorOutput() = default;
  // Null once the main screen's presenter is gone.
  virtual std::shared_ptr<MainServerListInput> serverListInput() const = 0;
};

// What the list module is made with besides its output.
struct ServersModuleParts {
  ServersEnvironment environment;
  // The header with the back arrow; made by the shell.
  std::function<ViewControllerPtr()> makeHeader;
};

class ServersModuleBuilder {
 public:
  static std::shared_ptr<ServersController> build(std::weak_ptr<ServersModuleOutput> output,
                                                  const ServersModuleParts& parts);
};

// Answers `Route::servers` by pushing the server list above the main
// screen, and hands the picked place to the main screen. Main thread only.
class ServersCoordinator final : public CoordinatorProtocol,
                                 public ServersModuleOutput,
                                 public std::enable_shared_from_this<ServersCoordinator> {
  struct Private {
    explicit Private() = default;
  };

 public:
  ServersCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager, ServersModuleParts parts);
  static std::shared_ptr<ServersCoordinator> make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                  ServersModuleParts parts);

  bool canHandle(const Route& route) override { return route.is(Route::Case::servers); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  SharedServerRecords servers() const override;
  void didSelect(const ServerRecord& record) override;

 private:
  std::shared_ptr<MainServerListInput> mainPresenter() const;

  std::weak_ptr<ViewControllersStackManager> stackManager_;
  const ServersModuleParts parts_;
};

}  // namespace vessora
