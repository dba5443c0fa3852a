/*
 * Opens the server list on the view controller stack and links it to the main screen. The module's
 * presenter asks this coordinator for the records and reports the picked one to it; both calls go
 * on to the main screen's presenter, looked up afresh each time through the previous coordinator.
 * If that is gone, there are no records and a pick is dropped.
 */
#include "servers/screens/servers_coordinator.h"

#include "platform/dispatch/thread_check.h"
#include "servers/screens/sort_panel.h"

namespace vessora {

std::shared_ptr<ServersController> ServersModuleBuilder::build(std::weak_ptr<ServersModuleOutput> output,
                                                               const ServersModuleParts& parts) {
  // The presenter fetches its records inside make, so the previous coordinator must already be in
  // place.
  auto presenter = ServersPresenter::make(std::move(output), parts.environment);
  auto controller = appkit::make<ServersController>(presenter, parts.makeHeader, [presenter]() -> appkit::ViewPtr {
    return SortPanelBuilder::build(presenter);
  });
  // The controller owns the presenter, which refers back only weakly, so the two form no cycle.
  presenter->setViewInput(controller);
  return controller;
}

ServersCoordinator::ServersCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager,
                                       ServersModuleParts parts)
    : stackManager_(std::move(stackManager)), parts_(std::move(parts)) {}

std::shared_ptr<ServersCoordinator> ServersCoordinator::make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                             ServersModuleParts parts) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Shared ownership is required, because navigate hands out weak_from_this.
  return std::make_shared<ServersCoordinator>(Private{}, std::move(stackManager), std::move(parts));
}

void ServersCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto stack = stackManager_.lock();
  if (!stack || !route.is(Route::Case::servers)) return;
  stack->push(ServersModuleBuilder::build(weak_from_this(), parts_), false);
}

void ServersCoordinator::finish(bool animated, const std::function<void()>& completion) {
  if (auto stack = stackManager_.lock()) stack->popViewController(animated);
  // The completion runs even if the stack is gone.
  if (completion) completion();
}

std::shared_ptr<MainServerListInput> ServersCoordinator::mainPresenter() const {
  // A cast between unrelated bases, null if the previous coordinator is missing or of another
  // kind.
  const auto* main = dynamic_cast<const ServerCoordinatorOutput*>(previousCoordinator().get());
  return main ? main->serverListInput() : nullptr;
}

SharedServerRecords ServersCoordinator::servers() const {
  auto main = mainPresenter();
  return main ? main->availableServerRecords() : nullptr;
}

void ServersCoordinator::didSelect(const ServerRecord& record) {
  if (auto main = mainPresenter()) main->didSelectServer(record);
}

}  // namespace vessora
