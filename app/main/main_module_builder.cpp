/*
 * Assembles the main screen: an interactor, a presenter over it, and a controller that gets its
 * header and panels from closures. The presenter comes first because the controller takes it as
 * its output and the panel closure draws its ports from it; the controller is then handed back to
 * the presenter as its view. Panels are made only when the controller asks for them. A separate
 * function lists the machine's numeric addresses.
 */
#include "app/main/main_module_builder.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include "app/window/header_controller.h"
#include "app/main/connection_panel_view.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/queue.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "servers/screens/server_panel_view.h"
#include "vpn/screens/kil_switch_panel_view.h"
#include "vpn/screens/traffic_panel_view.h"

namespace vessora {

std::pair<std::shared_ptr<MainController>, std::shared_ptr<MainPresenter>> MainModuleBuilder::build(
    const std::shared_ptr<MainModuleOutput>& output, Route::Main type, const MainModuleDependencies& dependencies) {
  // Each build gets its own interactor, while the assistants below are shared through the
  // dependencies.
  auto interactor = dependencies.makeInteractor();
  MainPresenter::Environment environment{
      interactor,
      dependencies.vpnAssistant,
      output->vpnSession(),
      dependencies.geoAssistant,
      dependencies.customerModule,
      dependencies.settings,
      dependencies.events,
      dependencies.makePipeline,
      dependencies.interfaceAddresses,
      dependencies.randomIndex,
      dependencies.store,
      dependencies.navigator};
  auto presenter = MainPresenter::make(std::move(environment), output, type);
  if (dependencies.watchNetwork) {
    // The presenter holds the watch, so a strong pointer in this callback could keep the presenter
    // alive through its own watch. The call may come on any thread, hence the hop to the main
    // queue, where the presenter is locked only when the work runs and may be gone by then.
    presenter->holdNetworkWatch(dependencies.watchNetwork([weak = std::weak_ptr<MainPresenter>(presenter)] {
      dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->networkChanged();
      });
    }));
  }

  std::weak_ptr<MainModuleOutput> weakOutput = output;
  UserSettings* settings = dependencies.settings;
  // The header holds the coordinator, the panels the presenter.
  auto header = [weakOutput, settings, statusItem = dependencies.statusItem,
                 navigator = dependencies.navigator]() -> ViewControllerPtr {
    // The coordinator may be gone when the header is made; the header then gets no notification
    // module.
    auto host = weakOutput.lock();
    return HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, weakOutput,
                                          host ? host->notification() : nullptr, *settings, navigator, statusItem);
  };
  auto panels = [presenter, settings, filter = dependencies.killSwitchFilter,
                 trafficSources = dependencies.trafficSources,
                 navigator = dependencies.navigator](MainControllerComponent component) -> appkit::ViewPtr {
    switch (component) {
      case MainControllerComponent::notification:
        return appkit::make<NotificationPanelView>(presenter->notificationPanelPort());
      case MainControllerComponent::connection: return ConnectionPanelBuilder::build(presenter->connectionPanelPort());
      case MainControllerComponent::servers: {
        auto panelPresenter = ServerPanelPresenter::make(presenter->serverPanelPort(), navigator);
        auto view = appkit::make<ServerPanelView>(panelPresenter);
        // The view needs its panel presenter to be constructed, so the link back to the view can
        // be made only afterwards. The kill-switch and traffic panels are joined the same way.
        panelPresenter->setViewInput(view);
        return view;
      }
      case MainControllerComponent::killswitch: {
        auto panelPresenter = KilSwitchPanelPresenter::make(presenter->kilSwitchPanelPort(), *settings,
                                                            presenter->vpnAssistant(), filter);
        auto view = appkit::make<KilSwitchPanelView>(panelPresenter);
        panelPresenter->setViewInput(view);
        return view;
      }
      case MainControllerComponent::remaining: {
        auto sources = trafficSources ? trafficSources() : std::nullopt;
        // Null, whether the source function is absent or has nothing to offer, makes the
        // controller leave this panel out and end the stack above the bottom edge.
        if (!sources) return nullptr;
        // A plain pointer to an emitter reached through the main presenter, which the closure
        // holds for as long as the controller keeps it.
        sources->trafficData = &presenter->trafficEmitter();
        auto panelPresenter = TrafficPanelPresenter::make(std::move(*sources));
        auto view = appkit::make<TrafficPanelView>(panelPresenter);
        panelPresenter->setView(view);
        return view;
      }
    }
    return nullptr;
  };
  auto controller = std::make_shared<MainController>(presenter, std::move(header), std::move(panels));
  // Set before the controller is returned, so the presenter has its view by the time a caller
  // loads the screen and viewDidLoad arrives.
  presenter->setViewInput(controller);
  return {controller, presenter};
}

std::vector<std::string> localInterfaceAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // On failure there is no list to free, and the caller gets an empty result.
  if (getifaddrs(&list) != 0) return addresses;
  for (auto* entry = list; entry; entry = entry->ifa_next) {
    // An interface without an address is still listed, with a null pointer here.
    if (!entry->ifa_addr) continue;
    const auto family = entry->ifa_addr->sa_family;
    // Entries of other families, such as link-layer ones, have no numeric host to report.
    if (family != AF_INET && family != AF_INET6) continue;
    char host[NI_MAXHOST] = {};
    // The length has to match the family, since getnameinfo reads the address as that structure.
    const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // NI_NUMERICHOST asks for the digits and avoids a name lookup. An entry that cannot be
    // converted is skipped and the rest go on.
    if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(host);
    }
  }
  // The entries belong to this list, so it is freed only after the loop; the results are already
  // copied into strings.
  freeifaddrs(list);
  return addresses;
}

}  // namespace vessora
