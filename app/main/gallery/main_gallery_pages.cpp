/*
 * Makes the gallery's pages of the main screen. Each page pairs a name and a size with a function
 * that calls mainScreen() for one moment, account and set of places. mainScreen() opens a test rig
 * inside a popover, loads the account or fails the load, then reports tunnel states in order until
 * the moment is reached. Last it shows the popover from a status item and returns its window.
 */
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
  // Never emptied, so the objects live until the program ends. Storing them as void pointers still
  // runs the right destructor, because a shared_ptr remembers how to delete its object.
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

// The point at which a page stops. For failed it is the catalogue load that goes wrong;
// attemptFailed and noAnswer load normally and fail at the tunnel, the first dropping straight to
// disconnected, the second through an error.
enum class Moment { disconnected, connecting, connected, failed, attemptFailed, noAnswer, restarting, downBeforeAddress };

// The catalogue, where the person is, and where the tunnel comes out.
struct Places {
  std::vector<ServerRecord> servers;
  GeoLocation home;
  GeoLocation tunnel;
};

Places shortNames() {
  return {{testing::record(Group::freemium, "Oslo", "Norway", 59.9, 10.7),
           testing::record(Group::premium, "Berlin", "Germany", 52.5, 13.4)},
          testing::location("203.0.113.5", "Oslo", "Norway"),
          testing::location("198.51.100.7", "Oslo", "Norway")};
}

// The longest a person meets: a long country, city and address.
Places longNames() {
  return {{testing::record(Group::freemium, "Santa Cruz de la Sierra", "Bosnia and Herzegovina", 43.9, 17.7),
           testing::record(Group::premium, "Berlin", "Germany", 52.5, 13.4)},
          testing::location("185.246.211.254", "Santa Cruz de la Sierra", "Bosnia and Herzegovina", "43.9", "17.7"),
          testing::location("198.251.222.241", "Santa Cruz de la Sierra", "Bosnia and Herzegovina", "43.9", "17.7")};
}

// Traffic in megabytes: a free account has ten gigabytes.
Customer freeAccount(std::uint64_t left = 7300) {
  // Ten gigabytes are 10 * 1024 = 10240 megabytes. With the default of 7300 left, 2940 are used,
  // about 29 percent.
  auto who = testing::customer(Customer::Plan::freemium());
  who.trafficTotal = 10240;
  who.trafficLeft = left;
  return who;
}

// Over quota, the account's tunnel is no longer active, and its catalogue
// is the over-quota group's.
Customer overQuotaAccount() {
  // Keeps the total of 10240 with nothing left, so the whole allowance counts as used.
  auto who = freeAccount(0);
  who.plan = Customer::Plan::overquota();
  who.isVPNActive = false;
  return who;
}

Places overQuotaNames() {
  auto places = shortNames();
  // Replaces the whole catalogue, the premium server included; home and tunnel stay those of
  // shortNames().
  places.servers = {testing::record(Group::overquota, "Oslo", "Norway", 59.9, 10.7)};
  return places;
}

Customer premiumAccount() { return testing::customer(Customer::Plan::premium("Premium"), true, true); }

// An account's main screen in the docked popover, over the test rig's
// stand-ins for the engine, the catalogue and the location.
std::shared_ptr<appkit::Window> mainScreen(appkit::Size size, Moment moment, const Customer& who = freeAccount(),
                                           const Places& places = shortNames()) {
  // Only the window is returned, so the rig and the popover behind it have to be kept alive here.
  auto rig = keep(std::make_shared<testing::MainScreenRig>(false));
  auto popover = keep(ApplicationPopover::make(size.width, size.height));
  rig->stackManager = popover->stackManager();
  const auto folder = rig->folder.path();
  // Copies the customers pointer and the folder path instead of the rig, which stores this
  // function and would otherwise hold itself. The defaults file sits in the rig's own folder,
  // apart from the user's settings.
  rig->trafficSources = [customers = rig->customers, folder]() -> std::optional<TrafficPanelPresenter::Sources> {
    return TrafficPanelPresenter::Sources{customers, nullptr, nullptr, nullptr,
                                          std::make_shared<TrafficUsage>(
                                              std::make_shared<system::UserDefaults>(folder / "defaults.json")),
                                          nullptr, [](const std::string&) {}};
  };
  rig->open();
  if (moment == Moment::failed) {
    rig->customers->publish(who);
    // The published customer has to be processed first: pipelines.back() needs a pipeline to
    // exist.
    rig->run();
    rig->pipelines.back()->complete(Error(std::string("offline")));
    rig->run();
  } else {
    rig->load(who, places.servers, places.home);
  }
  // These moments all pass through connected before they part. Restarting, for example, reports
  // connecting, connected and then reconnect.
  const bool throughConnected =
      moment == Moment::connected || moment == Moment::restarting || moment == Moment::downBeforeAddress;
  if (moment == Moment::connecting || throughConnected) {
    // Set before connecting, so that a location asked for from here on is the tunnel's.
    rig->interactor->where = places.tunnel;
    rig->presenter().connect();
    rig->report(State::connecting());
  }
  if (throughConnected) rig->report(State::connected());
  if (moment == Moment::restarting) {
    // OpenVPN lost its server and tries again by itself; a press ends it.
    rig->interactor->where.reset();
    rig->report(State::reconnect(State::connecting()));
  }
  if (moment == Moment::downBeforeAddress) {
    // Down, with the location not answered yet: the button works already.
    advance(1.5);
    // Emptied before the disconnected report, so that a location request following it finds no
    // answer yet.
    rig->interactor->where.reset();
    rig->presenter().disconnect();
    rig->report(State::disconnected());
  }
  if (moment == Moment::noAnswer) {
    rig->presenter().connect();
    rig->report(State::prepare());
    rig->report(State::connecting());
    // One second past the 60 that the error message names.
    advance(61.0);
    rig->report(State::error(VPNError::message("$>>>TLS Error: TLS key negotiation failed to occur within 60 seconds\n")));
    rig->report(State::disconnected());
  }
  if (moment == Moment::attemptFailed) {
    // Long after an attempt that failed back to "not connected".
    rig->presenter().connect();
    rig->report(State::connecting());
    advance(3.0);
    rig->report(State::disconnected());
    advance(100.0);
  }

  // Pages made in one run share the system status bar, so each resets it before adding its own
  // item.
  appkit::StatusBar::system().reset();
  auto item = keep(appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength));
  // The anchor rectangle is the button's bounds, in the button's own coordinates.
  popover->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
  // Lets time pass after opening, so that the page isn't drawn at the popover's first instant.
  advance(1.5);
  return popover->window();
}

}  // namespace

// The list is built once, on the first call, and the reference stays valid afterwards. Building it
// opens no screen: a page's rig and window are made only when its function is called.
const std::vector<Page>& mainScreenPages() {
  static const std::vector<Page> all{
      {"main_disconnected", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::disconnected); }},
      {"main_connecting", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::connecting); }},
      {"main_connected", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::connected); }},
      {"main_error", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::failed); }},
      {"main_attempt_failed", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::attemptFailed); }},
      {"main_no_answer", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::noAnswer); }},
      {"main_reconnecting", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::restarting); }},
      {"main_down_before_address", {300, 400}, [](appkit::Size s) { return mainScreen(s, Moment::downBeforeAddress); }},
      {"main_disconnected_long_names", {300, 400},
       [](appkit::Size s) { return mainScreen(s, Moment::disconnected, freeAccount(), longNames()); }},
      {"main_connected_long_names", {300, 400},
       [](appkit::Size s) { return mainScreen(s, Moment::connected, freeAccount(), longNames()); }},
      {"main_over_quota", {300, 400},
       [](appkit::Size s) { return mainScreen(s, Moment::disconnected, overQuotaAccount(), overQuotaNames()); }},
      {"main_premium_connected", {300, 400},
       [](appkit::Size s) { return mainScreen(s, Moment::connected, premiumAccount()); }},
  };
  return all;
}

}  // namespace vessora::gallery
