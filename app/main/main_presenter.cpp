#include "app/main/main_presenter.h"

#include <algorithm>
#include <utility>

#include "account/customer_module.h"
#include "api/network_router_error.h"
#include "app/main/plan_records.h"
#include "foundation/logging/comet.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/queue.h"
#include "app/main/geo_location_assistant.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

using Case = VPNConnectionState::Case;

VPNServer engineServer(const Server& server) {
  VPNServer out{server.city, server.name, server.ip, {}};
  for (const auto& entry : server.protocols) {
    if (entry) out.protocols.push_back({entry->name, entry->port, entry->socketType});
  }
  return out;
}

std::optional<PreferredServerType> storedPreference(UserSettings* settings) {
  const auto record = settings ? settings->settings() : nullptr;
  return record ? preferredServerTypeFromRawValue(record->preferredServer()) : std::nullopt;
}

}  // namespace

MainPresenter::MainPresenter(Private, Environment environment, std::weak_ptr<MainModuleOutput> output,
                             Route::Main type)
    : environment_(std::move(environment)), output_(std::move(output)), type_(type) {}

std::shared_ptr<MainPresenter> MainPresenter::make(Environment environment, std::weak_ptr<MainModuleOutput> output,
                                                   Route::Main type) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto presenter = std::make_shared<MainPresenter>(Private{}, std::move(environment), std::move(output), type);
  presenter->subscribe();
  return presenter;
}

void MainPresenter::subscribe() {
  const std::weak_ptr<MainPresenter> weak = weak_from_this();
  environment_.vpnAssistant->connectionStateEmitter().subscribe([weak](const VPNConnectionState& state) {
    auto self = weak.lock();
    if (!self) return false;
    self->followAttempt(state.unwrapped());
    self->forgetLocationWhileTheTunnelComesBack();
    self->tellAttemptFailure(state.unwrapped());
    self->keepSelectionWithTheEngine(state);
    self->updateEmitter_.emit(Void{});
    return true;
  });
  if (environment_.geoAssistant) {
    environment_.geoAssistant->geoLocationEmitter().subscribe([weak](const GeoLocationAssistant::Outcome& outcome) {
      auto self = weak.lock();
      if (!self) return false;
      if (outcome.result.isFailure()) {
        self->forgetTunnelLocationShownAsOwn();
        return true;
      }
      const bool changed = self->context_.geoLocation != outcome.result.value();
      self->context_.geoLocation = outcome.result.value();
      self->noteOutsideLocation();
      if (changed) self->updateEmitter_.emit(Void{});
      return true;
    });
  }
  if (auto output = output_.lock()) {
    output->scheduler().subscribe([weak](const std::vector<NotificationLocal>& notices) {
      auto self = weak.lock();
      if (!self) return false;
      self->handleLocalNotifications(notices);
      return true;
    });
  }
  environment_.customerModule->customerEmitter().subscribe([weak](const std::optional<Customer>& customer) {
    auto self = weak.lock();
    if (!self) return false;
    self->handleCustomerUpdate(customer);
    return true;
  });
}

void MainPresenter::viewDidLoad() {
  VESSORA_ASSERT_MAIN_QUEUE();
  watchStore();
  if (const auto& customer = environment_.customerModule->customer()) return handleCustomer(*customer);
  environment_.customerModule->loadCustomerData();
}

void MainPresenter::handleCustomer(const Customer& customer) {
  const auto plan = customer.plan ? std::optional(customer.plan->kind) : std::nullopt;
  const auto load = [this] {
    if (auto view = viewInput_.lock()) view->showLoading(true);
    startServerPipeline();
  };
  if (!customer.isVPNActive) return load();
  if (plan != PlanKind::overquota) {
    if (!*customer.isVPNActive && !customer.isPremium) {
      showTrafficModal(customer);
      disconnect();
      return;
    }
    if (serverRecords_.empty()) return load();
    if (!plan) return;
  } else if (serverRecords_.empty()) {
    return load();
  }
  if (!applyPlan(*plan) || !context_.selectedRecord) return;
  automaticSelection(*context_.selectedRecord, *plan);
}

void MainPresenter::startServerPipeline() {
  if (pipeline_) return;
  const auto customer = environment_.customerModule->customer();
  if (!customer) return;
  serverRecords_.clear();
  // A reload while a tunnel runs must not lose the place it runs to.
  pickDuringLoad_ = tunnelUp() ? context_.selectedRecord : std::nullopt;
  context_ = {};
  environment_.interactor->prepareLoad(customer);
  auto pipeline = environment_.makePipeline(environment_.interactor);
  const std::weak_ptr<MainControllerInput> view = viewInput_;
  const std::weak_ptr<MainPresenter> weak = weak_from_this();
  pipeline->setPingProgress([view](double) {
    dispatch::Queue::main().async([view] {
      if (auto controller = view.lock()) controller->showLoading(true);
    });
  });
  pipeline->setStateChangeClosure([view, weak](ServerFetcherConveyor::State state, bool succeeded) {
    using State = ServerFetcherConveyor::State;
    if (state == State::fetch && !succeeded) {
      dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->showCatalogueFailure();
      });
    } else if (state == State::convert && succeeded) {
      dispatch::Queue::main().async([view] {
        if (auto controller = view.lock()) controller->showLoading(true);
      });
    }
  });
  pipeline_ = pipeline;
  auto future = pipeline->completionFuture();
  if (!future) {
    future = Future<MainOperationsResult>::withError(ServerFetcherConveyor::ConveyorError::initializing);
  } else {
    pipeline->start();
  }
  // The outcome arrives on a pipeline thread; the records it replaces are
  // read by the panels on the main thread, so it is applied there.
  future->observe([weak, customer = *customer](const Result<MainOperationsResult>& result) {
    dispatch::Queue::main().async([weak, result, customer] {
      if (auto self = weak.lock()) self->finishServerPipeline(result, customer);
    });
  });
}

void MainPresenter::finishServerPipeline(const Result<MainOperationsResult>& result, const Customer& customer) {
  pipeline_.reset();
  if (result.isFailure()) {
    const auto* routerError = result.error().as<NetworkRouterError>();
    scheduleCatalogueRetry(routerError ? routerError->detail() : result.error().description());
    return showCatalogueFailure();
  }
  serverRecords_ = result.value().serverRecords.value_or(std::vector<ServerRecord>{});
  context_ = result.value().context;
  if (auto picked = std::exchange(pickDuringLoad_, std::nullopt)) context_.selectedRecord = std::move(picked);
  noteOutsideLocation();
  catalogueFailed_ = false;
  catalogueRetryDelay_ = 0;
  ++catalogueRetryGeneration_;
  const auto plan = customer.plan ? customer.plan->kind : PlanKind::unrecognized;
  if (applyPlan(plan) && context_.selectedRecord) automaticSelection(*context_.selectedRecord, plan);
  environment_.navigator.navigate(Route::killSwitch(Route::Killswitch::refresh));
  if (auto view = viewInput_.lock()) view->setComponents(components(plan));
  if (type_ == Route::Main::verifyAutologin) environment_.navigator.navigate(Route::tutorial);
}

void MainPresenter::scheduleCatalogueRetry(const std::string& reason) {
  // The customer record that started the load comes once per sign-in, so
  // without this a start on a dead network would stay without servers.
  catalogueRetryDelay_ =
      catalogueRetryDelay_ == 0 ? kFirstCatalogueRetry : std::min(catalogueRetryDelay_ * 2, kLastCatalogueRetry);
  if (environment_.events) environment_.events->event("Catalogue", {{"Failed", reason}, {"Retry", catalogueRetryDelay_}}, std::nullopt);
  const auto generation = ++catalogueRetryGeneration_;
  dispatch::Queue::main().asyncAfter(dispatch::seconds(catalogueRetryDelay_),
                                     [weak = weak_from_this(), generation] {
                                       auto self = weak.lock();
                                       if (self && self->catalogueRetryGeneration_ == generation) {
                                         self->retryCatalogue();
                                       }
                                     });
}

void MainPresenter::retryCatalogue() {
  ++catalogueRetryGeneration_;
  if (!catalogueFailed_ || pipeline_) return;
  startServerPipeline();
}

void MainPresenter::networkChanged() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A network that has just come back is worth a try at once; the back-off
  // starts again from its first step.
  if (!catalogueFailed_) return;
  catalogueRetryDelay_ = 0;
  retryCatalogue();
}

void MainPresenter::showCatalogueFailure() {
  catalogueFailed_ = true;
  auto view = viewInput_.lock();
  if (!view) return;
  view->showLoading(false);
  // Under the banner, rather than an empty screen, the one panel that
  // stands without a catalogue: the kill switch. The connection and
  // location panels wait for the catalogue's location and would show a
  // disconnect that never ends and no place; the traffic panel only fills
  // the space a full stack leaves.
  std::vector<MainControllerComponent> shown{MainControllerComponent::notification};
  const auto customer = environment_.customerModule->customer();
  if (customer && customer->plan) shown.push_back(MainControllerComponent::killswitch);
  view->setComponents(shown);
}

bool MainPresenter::applyPlan(PlanKind plan) {
  if (plan == PlanKind::unrecognized) {
    availableServerRecords_ = std::make_shared<const std::vector<ServerRecord>>();
    context_.bestRecord.reset();
    return false;
  }
  availableServerRecords_ = std::make_shared<const std::vector<ServerRecord>>(availableRecords(serverRecords_, plan));
  const auto candidates = connectableRecords(*availableServerRecords_, plan);
  context_.bestRecord = nearestRecord(candidates, context_.geoLocation);
  if (!storedPreference(environment_.settings) && tunnelUp() && context_.selectedRecord) {
    // Without automatic connection nothing moves the tunnel to another
    // server: the place shown stays the one it runs to while the plan
    // still allows it, or the panel and the next connect would disagree.
    const auto& shown = *context_.selectedRecord;
    const auto kept = std::find_if(candidates.begin(), candidates.end(), [&](const ServerRecord& r) {
      return r.group == shown.group && r.city == shown.city && r.countryCode == shown.countryCode;
    });
    if (kept != candidates.end()) return true;
  }
  const RecordPreference preference{
      storedPreference(environment_.settings),
      environment_.settings ? MainInteractor::storedLastUsedServer(*environment_.settings) : nullptr,
      context_.selectedRecord, environment_.randomIndex};
  context_.selectedRecord = preferredRecord(candidates, context_.bestRecord, preference);
  return true;
}

void MainPresenter::automaticSelection(const ServerRecord& record, PlanKind plan) {
  const auto server = engineServer(*record.server);
  const bool samePlan = std::exchange(automaticPlan_, plan) == plan;
  const bool sameServer = environment_.vpnAssistant->current() == server;
  const auto& state = vpnConnectionState();
  // Selecting makes a new service the session's current one without
  // stopping the old: while a tunnel runs, the old service would keep it
  // with nobody left to stop it. The pick waits for that tunnel's end, as
  // a person's pick does.
  const auto& bare = state.unwrapped();
  if (bare.is(Case::disconnected) || bare.is(Case::initialize)) environment_.vpnAssistant->select(server);
  if (!storedPreference(environment_.settings)) return;
  // Customer records come often; a tunnel already up (or coming up) to the
  // server this plan still picks would only be dropped to come back to it.
  const bool tunnelHeld = state.is(Case::connected) || state.is(Case::connecting) || state.is(Case::prepare);
  if (samePlan && sameServer && tunnelHeld) return;
  environment_.vpnAssistant->setRequiredServer(server);
  environment_.vpnAssistant->setIsReconnection(true);
  disconnectCurrentService();
}

void MainPresenter::disconnectCurrentService() {
  if (!environment_.vpnSession) return;
  if (auto service = environment_.vpnSession->currentVPN()) service->disconnect();
}

std::optional<Customer> MainPresenter::customer() const { return environment_.customerModule->customer(); }

VPNConnectionState MainPresenter::vpnConnectionState() const { return environment_.vpnAssistant->connectionState(); }

void MainPresenter::connect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!environment_.vpnAssistant->pressConnects()) return;
  if (environment_.events) environment_.events->event("User", {{"Connect", true}}, std::nullopt);
  if (context_.geoLocation) locationBeforeAttempt_ = context_.geoLocation;
  context_.geoLocation.reset();
  environment_.vpnAssistant->connect();
}

bool MainPresenter::tunnelUp() const {
  const auto state = vpnConnectionState();
  const auto& bare = state.unwrapped();
  return !bare.is(Case::disconnected) && !bare.is(Case::initialize) && !bare.is(Case::error);
}

void MainPresenter::noteOutsideLocation() {
  if (context_.geoLocation && !vpnConnectionState().unwrapped().is(Case::connected) &&
      !seenThroughATunnel(*context_.geoLocation)) {
    outsideLocation_ = context_.geoLocation;
  }
}

bool MainPresenter::seenThroughATunnel(const GeoLocation& location) const {
  return environment_.geoAssistant && environment_.geoAssistant->seenThroughATunnel(location);
}

void MainPresenter::forgetTunnelLocationShownAsOwn() {
  // The location assistant found out late that the address shown beside
  // "not connected" was a tunnel's: the last one known outside a tunnel,
  // or none, is better than that one until the next answer.
  if (!context_.geoLocation || vpnConnectionState().unwrapped().is(Case::connected) ||
      !seenThroughATunnel(*context_.geoLocation)) {
    return;
  }
  if (outsideLocation_ && seenThroughATunnel(*outsideLocation_)) outsideLocation_.reset();
  context_.geoLocation = outsideLocation_;
  updateEmitter_.emit(Void{});
}

void MainPresenter::keepSelectionWithTheEngine(const VPNConnectionState& state) {
  // Once the tunnel is down and no move is under way, the next connect
  // must go where the panel points; a pick the plan took away while the
  // tunnel ran is replaced only now.
  if (!state.is(Case::disconnected) || environment_.vpnAssistant->requiredServer() || !context_.selectedRecord) return;
  const auto shown = engineServer(*context_.selectedRecord->server);
  if (environment_.vpnAssistant->current() != shown) environment_.vpnAssistant->select(shown);
}

void MainPresenter::followAttempt(const VPNConnectionState& state) {
  const auto& before = environment_.vpnAssistant->previousConnectionState().unwrapped();
  if (before.is(Case::connected) && !state.is(Case::connected) && context_.geoLocation) {
    // The tunnel went without the person asking: the address known is the
    // tunnel's exit, which is no longer theirs.
    context_.geoLocation = outsideLocation_;
  }
  if (state.is(Case::connected)) {
    locationBeforeAttempt_.reset();
  } else if ((state.is(Case::error) || state.is(Case::disconnected)) && !context_.geoLocation) {
    // The tunnel never came up, so the address from before the attempt
    // still holds; without it the panel would wait on a location request
    // that fails on the very network the attempt failed on.
    context_.geoLocation = std::exchange(locationBeforeAttempt_, std::nullopt);
  }
}

void MainPresenter::forgetLocationWhileTheTunnelComesBack() {
  // The tunnel's program restarts its connection by itself: no address is
  // known until the answer after it is up again, and the one from outside
  // the tunnel would read as the tunnel's once it is.
  if (environment_.vpnAssistant->tunnelRestartsByItself()) context_.geoLocation.reset();
}

void MainPresenter::disconnect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!environment_.vpnAssistant->pressEnds()) return;
  if (environment_.events) environment_.events->event("User", {{"Connect", false}}, std::nullopt);
  context_.geoLocation.reset();
  disconnectCurrentService();
}

void MainPresenter::didSelectServer(const ServerRecord& record) {
  VESSORA_ASSERT_MAIN_QUEUE();
  context_.selectedRecord = record;
  environment_.interactor->setLastUsedServer(*record.server);
  const auto server = engineServer(*record.server);
  if (vpnConnectionState().is(Case::disconnected)) {
    environment_.vpnAssistant->select(server);
  } else {
    environment_.vpnAssistant->setRequiredServer(server);
    environment_.vpnAssistant->setIsReconnection(true);
    disconnectCurrentService();
  }
  updateEmitter_.emit(Void{});
}

void MainPresenter::showInterface() {
  if (auto output = output_.lock()) output->route(Route::show);
}

void MainPresenter::route(const Route& route) {
  if (auto output = output_.lock()) output->route(route);
}

}  // namespace vessora
