/*
 * Builds the presenter from the interactor, customer module and output, then the list screen from
 * the presenter, header maker and link opener. The presenter comes first because the screen takes
 * it as its own output.
 */
#include "messaging/notifications/screens/notification_module_builder.h"

#include "account/customer_module.h"
#include "messaging/notifications/screens/notification_controller.h"

namespace vessora {

std::pair<std::shared_ptr<NotificationPresenter>, std::shared_ptr<NotificationController>>
NotificationModuleBuilder::build(NotificationModuleParts parts, std::weak_ptr<NotificationModuleOutput> output) {
  auto presenter = NotificationPresenter::make(std::move(parts.interactor), std::move(parts.customerModule),
                                               std::move(output));
  auto controller =
      appkit::make<NotificationController>(presenter, std::move(parts.makeHeader), std::move(parts.openLink));
  return {presenter, controller};
}

}  // namespace vessora
