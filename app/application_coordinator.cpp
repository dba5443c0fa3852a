#include "app/application_coordinator.h"

#include "account/session.h"
#include "app/application_host.h"
#include "app/window_containers.h"
#include "foundation/async/future.h"
#include "foundation/logging/comet.h"
#include "platform/base/printable_text.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/kill_switch/kill_switch_coordinator.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {
namespace {

void logEvent(EventComet* events, const std::string& name, const LogParameters& parameters) {
  if (events) events->event(name, parameters, std::nullopt);
}

}  // namespace

std::shared_ptr<ApplicationCoordinator> ApplicationCoordinator::make(Parts parts) {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::shared_ptr<ApplicationCoordinator> coordinator(new ApplicationCoordinator(std::move(parts)));
  coordinator->subscribeToSession();
  return coordinator;
}

ApplicationCoordinator::ApplicationCoordinator(Parts parts) : parts_(std::move(parts)) {
  for (const std::shared_ptr<CoordinatorProtocol>& handler :
       {parts_.hive, std::shared_ptr<CoordinatorProtocol>(parts_.killSwitch), parts_.updater, parts_.modal,
        parts_.notification, parts_.tutorial}) {
    if (handler) priorityHandlers_.push_back(handler);
  }
}

void ApplicationCoordinator::subscribeToSession() {
  if (!parts_.session) return;
  parts_.session->sessionEmitter().subscribe(
      [weakSelf = weak_from_this(), navigator = parts_.navigator](const std::optional<SessionRecord>& record) {
        if (weakSelf.expired()) return false;
        if (!record) navigator.navigate(Route::login(Route::Login::Kind::authorize));
        return true;
      });
}

void ApplicationCoordinator::start() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (parts_.updater) parts_.updater->start();
  if (parts_.killSwitch) parts_.killSwitch->start();
  logEvent(parts_.events, "statistic.start", {});
  navigate(Route::hive(Route::Hive::check));
  if (auto host = parts_.host.lock()) host->activate();
}

void ApplicationCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  logEvent(parts_.events, "navigate", {{"Route", route.description()}});
  switch (route.kind()) {
    case Route::Case::navigate:
      if (parts_.openLink) parts_.openLink(*route.url());
      return;
    case Route::Case::undock: undock(); break;
    case Route::Case::dock: dock(); break;
    case Route::Case::show: show(); return;
    default: break;
  }
  for (const auto& handler : priorityHandlers_) {
    if (handler->canHandle(route)) return handler->navigate(route);
  }
  auto current = currentCoordinator();
  if (route.is(Route::Case::back) && current && current->previousCoordinator()) {
    setCurrentCoordinator(current->previousCoordinator());
    current->finish(true, {});
    return;
  }
  if (route.is(Route::Case::preference)) {
    if (parts_.preferences) parts_.preferences->navigate(route);
    return;
  }
  if (!current) return runFactory(route);
  if (current->canHandle(route)) return current->navigate(route);
  if (auto previous = current->previousCoordinator(); previous && previous->canHandle(route)) {
    auto target = popToCoordinator(previous);
    setCurrentCoordinator(target);
    return target->navigate(route);
  }
  runFactory(route);
}

void ApplicationCoordinator::runFactory(const Route& route) {
  switch (route.kind()) {
    case Route::Case::show: return show();
    case Route::Case::hide:
      if (auto host = parts_.host.lock()) host->hide();
      return;
    case Route::Case::quit: return quit();
    default: break;
  }
  auto made = parts_.makeScreenCoordinator ? parts_.makeScreenCoordinator(route) : nullptr;
  if (!made) return;
  // Sign-in must not stay pinned open over other applications.
  if (route.is(Route::Case::login) && parts_.containers && parts_.containers->hasPopover()) {
    parts_.containers->setPopoverPinned(false);
  }
  made->setPreviousCoordinator(currentCoordinator());
  setCurrentCoordinator(made);
  made->start();
  made->navigate(route);
}

std::shared_ptr<CoordinatorProtocol> ApplicationCoordinator::popToCoordinator(
    const std::shared_ptr<CoordinatorProtocol>& target) {
  auto coordinator = currentCoordinator();
  while (coordinator->uniqueIdentifier() != target->uniqueIdentifier() && coordinator->previousCoordinator()) {
    auto below = coordinator->previousCoordinator();
    coordinator->finish(false, {});
    coordinator = below;
  }
  return coordinator;
}

void ApplicationCoordinator::show() {
  auto& containers = parts_.containers;
  if (containers && containers->hasPopover()) {
    if (!containers->showPopover()) return;
  } else if (containers && containers->hasWindow()) {
    // The anchor stays in points, the unit windows are placed in, whatever
    // screens the status item and the window are on.
    const auto centre = containers->statusButtonWindowCentre();
    containers->showWindow(centre.value_or(appkit::Point{0, 0}), !centre);
  }
  if (auto host = parts_.host.lock()) host->activate();
}

void ApplicationCoordinator::undock() {
  if (!parts_.containers || !parts_.containers->moveContentToWindow()) return;
  show();
  parts_.containers->markUndocked();
}

void ApplicationCoordinator::dock() {
  if (!parts_.containers || !parts_.containers->moveContentToPopover()) return;
  show();
  parts_.containers->markDocked();
}

void ApplicationCoordinator::quit() {
  if (quitState_ != QuitState::running) return;
  quitState_ = QuitState::quitting;
  // The quit's own beginning and end in the event log: the time it takes is
  // the application's, whatever the process does after it.
  logEvent(parts_.events, "quit", {{"State", "begun"}});
  // Left before anything is asked: should the quit end before the filter
  // is lifted, the next hive to start lifts it.
  markLeft_ = parts_.leaveQuitMark && parts_.leaveQuitMark();
  auto presenter = parts_.killSwitch ? parts_.killSwitch->presenter() : nullptr;
  // A hive that went away is waited for, until `quitTimeout`: its
  // supervisor brings it back, and the filter is lifted through it.
  auto lifted = presenter ? presenter->liftForQuit() : Future<bool>::withValue(true);
  lifted->observe([weakSelf = weak_from_this()](const Result<bool>& result) {
    const bool off = result && result.value();
    dispatch::Queue::main().async([weakSelf, off] {
      if (auto self = weakSelf.lock(); self && self->quitState_ == QuitState::quitting) self->filterLiftEnded(off);
    });
  });
  // A helper that never answers must not keep the application alive: the
  // whole sequence, the tunnel's stop included, ends after `quitTimeout`.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(parts_.quitTimeout), [weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self || self->quitState_ != QuitState::quitting) return;
    if (!self->awaitingTunnel_) self->endQuit();
    self->finishQuit();
  });
}

void ApplicationCoordinator::filterLiftEnded(bool lifted) {
  filterLifted_ = lifted;
  if (lifted && parts_.takeBackQuitMark) parts_.takeBackQuitMark();
  if (!awaitingTunnel_) endQuit();
}

void ApplicationCoordinator::endQuit() {
  auto service = parts_.currentVPN ? parts_.currentVPN() : nullptr;
  if (!service || service->state().is(VPNConnectionState::Case::disconnected)) return finishQuit();
  // The tunnel's files, the account's password among them, go only once
  // the helper has stopped it: ending before then leaves them on disk.
  awaitingTunnel_ = true;
  service->stateEmitter().subscribe([weakSelf = weak_from_this()](const VPNServiceState& change) {
    if (weakSelf.expired()) return false;
    if (!change.state.is(VPNConnectionState::Case::disconnected)) return true;
    dispatch::Queue::main().async([weakSelf] {
      if (auto self = weakSelf.lock()) self->finishQuit();
    });
    return false;
  });
  // A service with no tunnel to tear down (one that failed, or has not
  // started) may never report `disconnected`: nothing is left to wait for.
  if (!service->disconnect()) finishQuit();
}

void ApplicationCoordinator::finishQuit() {
  if (quitState_ == QuitState::ended) return;
  quitState_ = QuitState::ended;
  if (!filterLifted_) {
    // The machine stays offline with no window to say why: the person
    // reading the terminal or the log is told.
    const char* lifts = markLeft_ ? "the next helper to start lifts it"
                                  : "start it again and switch the kill switch off to lift it";
    writeLogLine(stderr, std::string("VessoraVPN: quit with the kill switch's filter still blocking the network; ") +
                             lifts);
    logEvent(parts_.events, "quit", {{"Filter", "left in force"}});
  }
  logEvent(parts_.events, "quit", {{"State", "ended"}});
  dispatch::Queue::main().async([host = parts_.host] {
    if (auto application = host.lock()) application->quitEnded();
  });
}

}  // namespace vessora
