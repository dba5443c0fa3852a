#pragma once

#include <cstddef>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main/main_controller.h"
#include "app/main/main_presenter.h"
#include "ui/routes/navigator.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

// What the main module is built over. The application gives the real
// services (`standardMainModuleDependencies`); tests give fakes.
struct MainModuleDependencies {
  std::function<std::shared_ptr<MainInteractorInput>()> makeInteractor;
  // The process's one engine and the location that follows it, made by the
  // launch: every screen built shows and drives the same connection.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  std::shared_ptr<GeoLocationAssistant> geoAssistant;
  std::shared_ptr<CustomerModuleInput> customerModule;
  // Required: the header, the kill-switch panel and the assistants follow it.
  UserSettings* settings = nullptr;
  // What the packet filter holds; absent, the row shows the setting alone.
  Emitter<KillSwitchFilter>* killSwitchFilter = nullptr;
  EventComet* events = nullptr;
  std::function<std::shared_ptr<CataloguePipeline>(std::shared_ptr<CatalogueInteractor>)> makePipeline;
  std::function<std::vector<std::string>()> interfaceAddresses;
  std::function<std::size_t(std::size_t count)> randomIndex;
  // What the traffic strip counts and opens; absent, the strip is left out.
  std::function<std::optional<TrafficPanelPresenter::Sources>()> trafficSources;
  // Starts watching for the machine's network coming back, calling the given
  // function on any thread each time; the watch lasts while the result is held.
  std::function<std::shared_ptr<void>(std::function<void()>)> watchNetwork;
  // The item the header's window docks under; none: a tray shows it.
  std::shared_ptr<appkit::StatusItem> statusItem;
  // Whose refusal to save the person is told of; none tells nothing.
  std::shared_ptr<CoreDataCoordinator> store;
  // Where the screen, its header and its panels post their routes.
  Navigator navigator;
};

class MainModuleBuilder {
 public:
  static std::pair<std::shared_ptr<MainController>, std::shared_ptr<MainPresenter>> build(
      const std::shared_ptr<MainModuleOutput>& output, Route::Main type, const MainModuleDependencies& dependencies);
};

// The numeric addresses of this machine's network interfaces.
std::vector<std::string> localInterfaceAddresses();

}  // namespace vessora
