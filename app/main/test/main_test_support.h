/*
 * Runs the main screen in tests over fakes the test steers: sample servers, locations and
 * customers, a scripted network side, a pipeline finished by hand and a stack backed by a window.
 * The rig joins them; the lambdas in its `dependencies()` point back to it, so it has to outlive
 * the screens it opens. The path of a test is `open()`, then `load()`, which publishes a customer
 * and completes the newest pipeline, then `report()` for the engine's service. These steps also
 * run the manual clock's queue.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "account/session.h"
#include "app/main/catalogue_pipeline.h"
#include "app/main/connection_panel_view.h"
#include "app/main/main_coordinator.h"
#include "app/main/main_interactor.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/clock.h"
#include "platform/keychain/memory_backend.h"
#include "app/main/geo_location_assistant.h"
#include "testing/temp_folder.h"
#include "ui/routes/navigator.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora::testing {

// The id and the default name come from the city: "Oslo" gives the id "Oslo-id" and the name
// "Oslo.example.net". Two servers of one city therefore share an id until a test changes it.
inline std::shared_ptr<Server> server(std::string city, std::string country, double latitude, double longitude,
                                      std::string name = "") {
  auto made = std::make_shared<Server>();
  made->id = city + "-id";
  made->city = std::move(city);
  made->country = std::move(country);
  // Reads `made->city` because `city` was moved from two lines up; the id is built before that
  // move for the same reason.
  made->name = name.empty() ? made->city + ".example.net" : std::move(name);
  made->ip = "192.0.2.1";
  made->latitude = latitude;
  made->longitude = longitude;
  return made;
}

inline ServerRecord record(Server::Group group, std::string city, std::string country, double latitude = 0,
                           double longitude = 0) {
  auto made = server(city, country, latitude, longitude);
  made->groups = {group};
  return ServerRecord{group, std::move(city), std::move(country), std::move(made)};
}

inline GeoLocation location(std::string ip, std::string city = "Oslo", std::string country = "Norway",
                            std::string lat = "59.9", std::string lon = "10.7") {
  // Latitude and longitude come before city and country here, unlike in the parameters. All five
  // are strings, so a swapped pair would still compile.
  return GeoLocation{std::move(ip), std::move(lat), std::move(lon), std::move(city), std::move(country)};
}

// With `active` set to nullopt the customer's VPN state is unknown, a third case beside true and
// false.
inline Customer customer(std::optional<Customer::Plan> plan, std::optional<bool> active = true, bool premium = false) {
  Customer made;
  made.plan = std::move(plan);
  made.isVPNActive = active;
  made.isPremium = premium;
  made.email = "jo@example.net";
  return made;
}

// The network side: locations are answered at once with whatever the test
// set, or an error while it holds none.
class FakeMainInteractor final : public MainInteractorInput {
 public:
  // Drops the completion uncalled: in these tests the records come through `FakePipeline`.
  void requestServers(ServersCompletion) override {}
  void requestGeoLocation(GeoLocationCompletion completion) override {
    // Counted first, so held and failed requests count too. `hold` wins over `where`: with both
    // set the request waits.
    ++geoRequests;
    if (hold) return held.push_back(std::move(completion));
    if (where) return completion(*where);
    completion(Error(std::string("offline")));
  }
  // Answers the oldest request held, as the router would on the main queue.
  void answerHeld(const GeoLocation& answer) {
    // Taken out of `held` before the call, because the answer may lead to a new request that
    // appends to the same vector. At least one request must be waiting, as front() on an empty
    // vector is undefined.
    auto completion = std::move(held.front());
    held.erase(held.begin());
    completion(answer);
  }
  // Stays null even after `setLastUsedServer`, which just notes the city in `lastUsed` for the
  // test to read.
  std::shared_ptr<Server> lastUsedServer() const override { return nullptr; }
  std::optional<PreferredServerType> preferredServer() const override { return std::nullopt; }
  std::optional<Customer> customer() const override { return prepared; }
  void prepareLoad(std::optional<Customer> customer) override { prepared = std::move(customer); }
  void setLastUsedServer(const Server& server) override { lastUsed.push_back(server.city); }

  std::optional<GeoLocation> where;
  // Location requests wait in `held` until the test answers them.
  bool hold = false;
  std::vector<GeoLocationCompletion> held;
  int geoRequests = 0;
  std::optional<Customer> prepared;
  std::vector<std::string> lastUsed;
};

// A pipeline run the test finishes by hand.
class FakePipeline final : public CataloguePipeline {
 public:
  FakePipeline() {
    // Made in the constructor's body, when all members exist: as a member initialiser it could run
    // the lambda before `complete`, which is declared after `future`, is constructed.
    future = Future<MainOperationsResult>::make([this](const Future<MainOperationsResult>::Complete& c) { complete = c; });
  }
  void setStateChangeClosure(ServerFetcherConveyor::StateChange closure) override { stateChange = std::move(closure); }
  void setPingProgress(ServerFetcherConveyor::Progress progress) override { pingProgress = std::move(progress); }
  FuturePtr<MainOperationsResult> completionFuture() override { return future; }
  void start() override { started = true; }

  ServerFetcherConveyor::StateChange stateChange;
  ServerFetcherConveyor::Progress pingProgress;
  FuturePtr<MainOperationsResult> future;
  Future<MainOperationsResult>::Complete complete;
  bool started = false;
};

// A stack that shows its top screen in a window, so the screens' load and
// appear hooks run as they do on screen.
class WindowStack final : public ViewControllersStackManager {
 public:
  WindowStack()
      : window(appkit::make<appkit::Window>(appkit::Rect{0, 0, 300, 350}, appkit::style::borderless)) {
    window->makeKeyAndOrderFront();
  }
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers; }
  void push(const ViewControllerPtr& controller, bool) override {
    // A controller already on the stack, even below the top, is not pushed again, and the view
    // shown stays as it is.
    if (std::find(controllers.begin(), controllers.end(), controller) != controllers.end()) return;
    controllers.push_back(controller);
    show();
  }
  void popViewController(bool) override {
    // The root stays: with one controller, or none, popping does nothing, so `show()` has a top to
    // take.
    if (controllers.size() < 2) return;
    controllers.pop_back();
    show();
  }
  void popToRootViewController(bool) override {}

  std::shared_ptr<appkit::Window> window;
  std::vector<ViewControllerPtr> controllers;

 private:
  void show() {
    for (const auto& sub : window->contentView()->subviews()) sub->removeFromSuperview();
    auto top = controllers.back()->view();
    top->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(top);
  }
};

// The main screen over fakes of the engine's service, the catalogue, the
// location and the customer module, on the manual clock.
class MainScreenRig {
 public:
  // `ownClock` false: the caller has installed a manual clock already.
  explicit MainScreenRig(bool ownClock = true) {
    if (ownClock) clock.emplace();
    // The backend is set for the whole process, so rigs must not overlap, and it goes in before
    // the two entries so that they are written to memory.
    keychain::setBackend(backend);
    keychainStorage->set("jo", "vessora.username");
    keychainStorage->set("pw", "vessora.password");
  }
  ~MainScreenRig() { keychain::setBackend(nullptr); }

  MainModuleDependencies dependencies() {
    MainModuleDependencies d;
    // The lambdas read the rig when they are called, so `addresses` and `randomPick` may change
    // while a screen is up. `trafficSources` and `store` are copied, so a test sets them before
    // opening the screen.
    d.makeInteractor = [this] { return interactor; };
    // One engine for every screen the rig opens, as the launch makes one.
    if (!vpnAssistant) {
      vpnAssistant = VPNAssistant::make({vpnSession, keychainStorage, &settings, hive,
                                         [this](VPNType type) {
                                           // Each service the engine asks for is kept, so
                                           // `service()` can hand out the newest and a test can
                                           // still reach the earlier ones.
                                           auto made = std::make_shared<FakeVPNService>(type);
                                           services.push_back(made);
                                           return made;
                                         },
                                         std::nullopt, nullptr, navigator});
    }
    // Needs the engine made above, and shares `interactor` with the screen, so `geoRequests`
    // counts the requests of both.
    if (!geoAssistant) geoAssistant = GeoLocationAssistant::make(interactor, vpnAssistant, settings);
    d.vpnAssistant = vpnAssistant;
    d.geoAssistant = geoAssistant;
    d.customerModule = customers;
    d.settings = &settings;
    d.events = &CometLogger::shared();
    d.makePipeline = [this](std::shared_ptr<CatalogueInteractor>) {
      auto made = std::make_shared<FakePipeline>();
      pipelines.push_back(made);
      return made;
    };
    d.interfaceAddresses = [this] { return addresses; };
    // Ignores the count it is given: `randomPick` has to stay below the number of candidates, so
    // with three of them 0, 1 or 2.
    d.randomIndex = [this](std::size_t) { return randomPick; };
    d.trafficSources = trafficSources;
    d.store = store;
    d.navigator = navigator;
    return d;
  }

  std::shared_ptr<MainCoordinator> makeCoordinator() {
    MainCoordinator::Parts parts;
    parts.stackManager = stackManager ? stackManager : std::shared_ptr<ViewControllersStackManager>(stack);
    parts.vpnSession = vpnSession;
    parts.scheduler = &scheduler;
    parts.dependencies = dependencies();
    return MainCoordinator::make(std::move(parts));
  }

  // The main screen shown, as the first `main` route does.
  void open(Route::Main type = Route::Main::some) {
    coordinator = makeCoordinator();
    coordinator->navigate(Route::main(type));
    run();
  }
  // The cast is unchecked, so the clock in place has to be a manual one. `run()` tests that first;
  // `advance()` relies on it.
  static dispatch::ManualClock& manualClock() { return static_cast<dispatch::ManualClock&>(dispatch::clock()); }
  // On a real clock the caller pumps the run loop itself.
  void run() {
    if (dispatch::clock().isManual()) manualClock().runUntilIdle();
  }
  void advance(double seconds) { manualClock().advance(dispatch::seconds(seconds)); }

  MainPresenter& presenter() { return *coordinator->mainPresenterInput(); }
  std::shared_ptr<MainController> controller() {
    const auto& shown = stackManager ? stackManager->viewControllers() : stack->controllers;
    for (const auto& c : shown) {
      if (auto main = std::dynamic_pointer_cast<MainController>(c)) return main;
    }
    return nullptr;
  }
  template <typename T>
  std::shared_ptr<T> panel() {
    // Looks at the direct subviews alone, so a panel nested deeper is not found. A main controller
    // must be on the stack.
    for (const auto& sub : controller()->view()->subviews()) {
      if (auto found = std::dynamic_pointer_cast<T>(sub)) return found;
    }
    return nullptr;
  }
  std::shared_ptr<FakeVPNService> service() { return services.empty() ? nullptr : services.back(); }
  void report(VPNConnectionState state) {
    service()->report(std::move(state));
    run();
  }
  // Loads the catalogue for `who` and finishes the pipeline with `records`.
  void load(const Customer& who, std::vector<ServerRecord> records, std::optional<GeoLocation> where) {
    // Publishing and running the queue must have made a pipeline by the time `finish` takes the
    // newest one; with none, back() is undefined.
    customers.get()->publish(who);
    run();
    finish(std::move(records), std::move(where));
  }
  void finish(std::vector<ServerRecord> records, std::optional<GeoLocation> where) {
    MainOperationsResult result{std::move(records), MainRecordsContext{std::move(where), std::nullopt, std::nullopt}};
    pipelines.back()->complete(std::move(result));
    run();
  }
  void setPreferred(std::int16_t value) { settings.settings()->setPreferredServer(value); }
  std::vector<std::string> routeTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : routes) texts.push_back(r.description());
    return texts;
  }

  // Declared first and so destroyed last: the other members go while the manual clock's scope
  // still stands.
  std::optional<dispatch::ManualClockScope> clock;
  TempFolder folder;
  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  std::shared_ptr<KeychainStorage> keychainStorage = std::make_shared<KeychainStorage>();
  // Its store lies in `folder`, which therefore has to be declared above it.
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  std::shared_ptr<VPNSession> vpnSession = VPNSession::make(Session::make(keychainStorage));
  std::shared_ptr<FakeHiveClient> hive = std::make_shared<FakeHiveClient>();
  std::shared_ptr<FakeMainInteractor> interactor = std::make_shared<FakeMainInteractor>();
  std::shared_ptr<FakeCustomerModule> customers = std::make_shared<FakeCustomerModule>();
  // Made by the first `dependencies()` unless a test sets its own first.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  std::shared_ptr<GeoLocationAssistant> geoAssistant;
  std::shared_ptr<WindowStack> stack = std::make_shared<WindowStack>();
  // Where the screen is pushed instead of `stack`, when set.
  std::shared_ptr<ViewControllersStackManager> stackManager;
  Emitter<std::vector<NotificationLocal>> scheduler;
  std::vector<std::shared_ptr<FakeVPNService>> services;
  std::vector<std::shared_ptr<FakePipeline>> pipelines;
  std::vector<std::string> addresses{"127.0.0.1", "10.8.0.6"};
  std::size_t randomPick = 0;
  std::function<std::optional<TrafficPanelPresenter::Sources>()> trafficSources;
  // Whose refusal to save the screen tells; none by default.
  std::shared_ptr<CoreDataCoordinator> store;
  // Every route the screen posts.
  std::vector<Route> routes;
  const Navigator navigator{[this](const Route& route) { routes.push_back(route); }};
  // Declared last, so the rig lets go of it before the settings and fakes its dependencies point
  // to.
  std::shared_ptr<MainCoordinator> coordinator;
};

}  // namespace vessora::testing
