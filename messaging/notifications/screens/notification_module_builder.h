#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "messaging/notifications/notification_presenter.h"
#include "messaging/notifications/screens/notification_record_cell.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

class CustomerModuleInput;
class NotificationController;

// What the module is built from. The application makes the interactor over
// its session, filter, store and push service, and hands in the shell's
// header bar (with the bell) and its link opener, which messaging cannot
// reach itself.
struct NotificationModuleParts {
  std::shared_ptr<NotificationInteractorInput> interactor;
  std::shared_ptr<CustomerModuleInput> customerModule;
  std::function<ViewControllerPtr()> makeHeader;
  MessageLinkOpener openLink;
};

class NotificationModuleBuilder {
 public:
  // The presenter and the list screen, wired to each other and to `output`.
  static std::pair<std::shared_ptr<NotificationPresenter>, std::shared_ptr<NotificationController>> build(
      NotificationModuleParts parts, std::weak_ptr<NotificationModuleOutput> output);
};

}  // namespace vessora
