#include "app/main/gallery/main_gallery_pages.h"

#include "app/main/test/main_test_support.h"
#include "app/window/application_popover.h"
#include "platform/appkit/status_item.h"
#include "platform/system/user_defaults.h"
#include "ui/gallery/gallery_canvas.h"
#include "vpn/traffic/traffic_usage.h"

namespace vessora::gallery {
namespace {

using State = VPNConnectionState;
using Group = Server::Group;

// Whatever a page shows must outlive the page's making.
template <typename T>
std::shared_ptr<T> keep(std::shared_ptr<T> object) {
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

enum class Moment { disconnected, connecting, connected, failed, attemptFailed };

// A free account's main screen in the docked popover, over the test rig's
// stand-ins for the engine, the catalogue and the location.
std::shared_ptr<appkit::Window> mainScreen(appkit::Size size, Moment moment) {
  auto rig = keep(std::make_shared<testing::MainScreenRig>(false));
  auto popover = keep(ApplicationPopover::make(size.width, size.height));
  rig->stackManager = popover->stackManager();
  const auto folder = rig->folder.path();
  rig->trafficSources = [customers = rig->customers, folder]() -> std::optional<TrafficPanelPresenter::Sources> {
    return TrafficPanelPresenter::Sources{customers, nullptr, nullptr, nullptr,
                                          std::make_shared<TrafficUsage>(
                                              std::make_shared<system::UserDefaults>(folder / "defaults.json")),
                                          nullptr, [](const std::string&) {}};
  };
  rig->open();
  auto who = testing::customer(Customer::Plan::freemium());
  who.trafficTotal = 10240;
  who.trafficLeft = 7300;
  const std::vector<ServerRecord> places = {testing::record(Group::freemium, "Oslo", "Norway", 59.9, 10.7),
                                            testing::record(Group::premium, "Berlin", "Germany", 52.5, 13.4)};
  const auto home = testing::location("203.0.113.5", "Oslo", "Norway");
  if (moment == Moment::failed) {
    rig->customers->publish(who);
    rig->run();
    rig->pipelines.back()->complete(Error(std::string("offline")));
    rig->run();
  } else {
    rig->load(who, places, home);
  }
  if (moment == Moment::connecting || moment == Moment::connected) {
    rig->interactor->where = testing::location("198.51.100.7", "Oslo", "Norway");
    rig->presenter().connect();
    rig->report(State::connecting());
  }
  if (moment == Moment::connected) rig->report(State::connected());
  if (moment == Moment::attemptFailed) {
    // Long after an attempt that failed back to "not connected".
    rig->presenter().connect();
    rig->report(State::connecting());
    advance(3.0);
    rig->report(State::disconnected());
    advance(100.0);
  }

  appkit::StatusBar::system().reset();
  auto item = keep(appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength));
  popover->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
  advance(1.5);
  return popover->window();
}

}  // namespace

const std::vector<Page>& mainScreenPages() {
  static const std::vector<Page> all{
      {"main_disconnected", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::disconnected); }},
      {"main_connecting", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::connecting); }},
      {"main_connected", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::connected); }},
      {"main_error", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::failed); }},
      {"main_attempt_failed", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::attemptFailed); }},
  };
  return all;
}

}  // namespace vessora::gallery
