#pragma once

#include <memory>

#include "app/main/overlays/modal_interfaces.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"
#include "ui/routes/navigator.h"

namespace vessora {

class EventComet;
class ModalController;
class ModalPresenter;

// Holds the application's one in-window dialog. A priority handler: it is
// asked about routes before the screens are and never becomes current. A
// shown dialog swallows the routes that would change the connection or
// open the server list under it, absorbs further dialogs, and goes away on
// any other route it is asked about, which then goes on to its handler.
// Main thread only.
class ModalCoordinator final : public CoordinatorProtocol,
                               public ModalModuleOutput,
                               public std::enable_shared_from_this<ModalCoordinator> {
 public:
  // The dialogs' button presses are counted in `events`, when there are
  // any, and post their links to `navigator`.
  ModalCoordinator(std::weak_ptr<ViewControllersStackManager> stackManager, EventComet* events, Navigator navigator)
      : stackManager_(std::move(stackManager)), events_(events), navigator_(std::move(navigator)) {}

  bool canHandle(const Route& route) override;
  void navigate(const Route& route) override;

  bool isDialogShown() const;
  // The module, made on first use.
  const std::shared_ptr<ModalPresenter>& modalModule();
  std::shared_ptr<ModalController> controller() const;

 private:
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  std::shared_ptr<ModalPresenter> modalModule_;
  std::shared_ptr<ModalController> controller_;
  EventComet* const events_;
  const Navigator navigator_;
};

}  // namespace vessora
