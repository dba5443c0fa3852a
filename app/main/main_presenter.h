#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/catalogue_pipeline.h"
#include "app/main/main_interactor.h"
#include "app/main/main_interfaces.h"
#include "app/main/main_panel_ports.h"
#include "app/main/plan_records.h"
#include "ui/routes/navigator.h"
#include "vpn/traffic/traffic_panel_presenter.h"

namespace vessora {

class CoreDataCoordinator;
class CustomerModuleInput;
class EventComet;
class GeoLocationAssistant;
class UserSettings;
class VPNAssistant;
class VPNSession;

// The main screen's presenter: loads the catalogue when a customer record
// arrives, turns the plan into the places offered and the panels shown,
// picks the place to connect (and connects it itself when the user asked
// for automatic connection), carries out connect, disconnect and server
// changes, and turns the customer record and local notices into modals,
// banner messages and disconnects. Main thread only; the pipeline's
// callbacks hand their work to the main queue. Each panel reaches it
// through a port of its own.
class MainPresenter final : public MainPresenterInput, public std::enable_shared_from_this<MainPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  struct Environment {
    std::shared_ptr<MainInteractorInput> interactor;
    std::shared_ptr<VPNAssistant> vpnAssistant;
    // Whose current service a disconnect stops.
    std::shared_ptr<VPNSession> vpnSession;
    std::shared_ptr<GeoLocationAssistant> geoAssistant;
    std::shared_ptr<CustomerModuleInput> customerModule;
    UserSettings* settings = nullptr;
    // Where the person's connects and the catalogue's failures are logged; none logs nothing.
    EventComet* events = nullptr;
    std::function<std::shared_ptr<CataloguePipeline>(std::shared_ptr<CatalogueInteractor>)> makePipeline;
    // The numeric addresses of this machine's interfaces.
    std::function<std::vector<std::string>()> interfaceAddresses;
    // An index below the count it is given.
    std::function<std::size_t(std::size_t count)> randomIndex;
    // Whose refusal to save (a full disk) the person is told of, once a run.
    std::shared_ptr<CoreDataCoordinator> store;
    // Where a loaded catalogue asks for the kill switch's refresh and the tutorial.
    Navigator navigator;
  };

  // The link of the customer modal: it reloads the customer record.
  static constexpr const char* kCustomerLink = "vessoravpn://customer";
  // How long after a password-reset notice the user is signed out.
  static constexpr double kSignOutDelay = 3.0;
  // A failed catalogue load is tried again after this long, twice as long
  // after each further failure, up to the last.
  static constexpr double kFirstCatalogueRetry = 5.0;
  static constexpr double kLastCatalogueRetry = 300.0;

  MainPresenter(Private, Environment environment, std::weak_ptr<MainModuleOutput> output, Route::Main type);
  static std::shared_ptr<MainPresenter> make(Environment environment, std::weak_ptr<MainModuleOutput> output,
                                             Route::Main type);

  void setViewInput(std::weak_ptr<MainControllerInput> view) { viewInput_ = std::move(view); }

  // MainPresenterInput
  void viewDidLoad() override;
  SharedServerRecords availableServerRecords() const override { return availableServerRecords_; }
  void connect() override;
  void disconnect() override;
  void didSelectServer(const ServerRecord& record) override;

  // The panels' ports; each keeps the presenter alive while it is held.
  std::shared_ptr<ConnectionPanelOutput> connectionPanelPort() { return port(connectionPanelPort_); }
  std::shared_ptr<ServerPanelOutput> serverPanelPort() { return port(serverPanelPort_); }
  std::shared_ptr<NotificationPanelOutput> notificationPanelPort() { return port(notificationPanelPort_); }
  std::shared_ptr<KilSwitchPanelOutput> kilSwitchPanelPort() { return port(kilSwitchPanelPort_); }

  // Fires whenever what the panels show may have changed.
  Emitter<Void>& updateEmitter() { return updateEmitter_; }
  VPNConnectionState vpnConnectionState() const;
  // The location the screen shows and measures servers from: the
  // catalogue's at first, then each one the geolocation assistant accepts;
  // dropped by a connect or a disconnect, and given back when an attempt
  // fails. The assistant's own is the one it compares answers with.
  std::optional<GeoLocation> currentGeoLocation() const { return context_.geoLocation; }
  // Brings the popover or window up.
  void showInterface();
  std::optional<Customer> customer() const;
  // The banner has come on screen.
  void notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel);

  // The machine's network changed: a failed catalogue load is tried again.
  void networkChanged();
  void holdNetworkWatch(std::shared_ptr<void> watch) { networkWatch_ = std::move(watch); }
  void handleCustomer(const Customer& customer);
  void handleCustomerUpdate(const std::optional<Customer>& customer);
  void handleLocalNotifications(const std::vector<NotificationLocal>& notices);
  void showLocalNotification(const NotificationLocal& notice, NotificationPanelViewInput& panel);

  const MainRecordsContext& context() const { return context_; }
  const std::vector<ServerRecord>& serverRecords() const { return serverRecords_; }
  bool isLoading() const { return pipeline_ != nullptr; }
  Route::Main type() const { return type_; }
  // Fires on the main queue.
  Emitter<TrafficPanelData>& trafficEmitter() { return trafficEmitter_; }
  const std::shared_ptr<CustomerModuleInput>& customerModule() const { return environment_.customerModule; }
  const std::shared_ptr<VPNAssistant>& vpnAssistant() const { return environment_.vpnAssistant; }
  const std::shared_ptr<VPNSession>& vpnSession() const { return environment_.vpnSession; }
  std::shared_ptr<MainModuleOutput> output() const { return output_.lock(); }

 private:
  template <typename Port>
  std::shared_ptr<Port> port(Port& member) {
    return std::shared_ptr<Port>(shared_from_this(), &member);
  }
  void subscribe();
  void startServerPipeline();
  void finishServerPipeline(const Result<MainOperationsResult>& result, const Customer& customer);
  void showCatalogueFailure();
  void scheduleCatalogueRetry(const std::string& reason);
  void retryCatalogue();
  bool applyPlan(PlanKind plan);
  void automaticSelection(const ServerRecord& record, PlanKind plan);
  void followAttempt(const VPNConnectionState& state);
  void keepSelectionWithTheEngine(const VPNConnectionState& state);
  void forgetLocationWhileTheTunnelComesBack();
  void noteOutsideLocation();
  bool seenThroughATunnel(const GeoLocation& location) const;
  void forgetTunnelLocationShownAsOwn();
  // Says in the banner why an attempt failed, where the panel alone cannot.
  void tellAttemptFailure(const VPNConnectionState& state);
  // A tunnel is up or on its way.
  bool tunnelUp() const;
  void disconnectCurrentService();
  void presentModal(const std::string& title, const std::string& description, const std::string& buttonTitle,
                    const std::optional<std::string>& action);
  void showTrafficModal(const Customer& customer);
  void postNoticeModal(const NotificationLocal& notice);
  void watchStore();
  void tellStoreFailure();
  void signOutWithPrefill();
  void route(const Route& route);

  Environment environment_;
  std::weak_ptr<MainModuleOutput> output_;
  std::weak_ptr<MainControllerInput> viewInput_;
  MainRecordsContext context_;
  Route::Main type_;
  std::vector<ServerRecord> serverRecords_;
  SharedServerRecords availableServerRecords_ = std::make_shared<const std::vector<ServerRecord>>();
  Emitter<Void> updateEmitter_;
  std::shared_ptr<CataloguePipeline> pipeline_;
  std::shared_ptr<NotificationPanelViewInput> notificationPanel_;
  Emitter<TrafficPanelData> trafficEmitter_;
  // The public location when the current connect began; it is still true
  // when the attempt ends without a tunnel.
  std::optional<GeoLocation> locationBeforeAttempt_;
  // The last location known while no tunnel was up: what the public
  // address falls back to once a tunnel drops.
  std::optional<GeoLocation> outsideLocation_;
  // The place a running tunnel went to, kept while the catalogue reloads.
  std::optional<ServerRecord> pickDuringLoad_;
  // The plan of the last automatic selection.
  std::optional<PlanKind> automaticPlan_;
  // Set while the last load failed, so a banner attached then shows why.
  bool catalogueFailed_ = false;
  // The banner says the last attempt's server did not answer.
  bool noAnswerShown_ = false;
  // The banner holds a push notice.
  bool noticeShown_ = false;
  // The wait before the scheduled retry; 0 while none is due.
  double catalogueRetryDelay_ = 0;
  // Tells a scheduled retry whether it is still the one wanted.
  std::uint64_t catalogueRetryGeneration_ = 0;
  std::shared_ptr<void> networkWatch_;
  ConnectionPanelPort connectionPanelPort_{*this, *environment_.vpnAssistant};
  ServerPanelPort serverPanelPort_{*this};
  NotificationPanelPort notificationPanelPort_{*this};
  KilSwitchPanelPort kilSwitchPanelPort_;
};

}  // namespace vessora
