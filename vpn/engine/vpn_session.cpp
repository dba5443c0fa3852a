#include "vpn/engine/vpn_session.h"

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {
namespace {

Mutex sharedMutex;
std::shared_ptr<VPNSession> sharedSession VESSORA_GUARDED_BY(sharedMutex);

}  // namespace

VPNSession::VPNSession(Private, std::shared_ptr<Session> session) : session_(std::move(session)) {}

std::shared_ptr<VPNSession> VPNSession::make(std::shared_ptr<Session> session) {
  return std::make_shared<VPNSession>(Private{}, std::move(session));
}

std::shared_ptr<VPNSession> VPNSession::shared() {
  MutexLock lock(sharedMutex);
  return sharedSession;
}

void VPNSession::setShared(std::shared_ptr<VPNSession> session) {
  MutexLock lock(sharedMutex);
  sharedSession = std::move(session);
}

void VPNSession::setCurrentVPN(std::shared_ptr<VPNService> service) {
  VESSORA_ASSERT_MAIN_QUEUE();
  MutexLock lock(mutex_);
  currentVPN_ = service;
  // Both held weakly: a released service or session drops the reaction at
  // the next emission. The earlier service's reaction is not removed, so a
  // state it still reports is told apart by its id.
  service->stateEmitter().subscribe(
      [weakSelf = weak_from_this(), weakService = std::weak_ptr<VPNService>(service)](const VPNServiceState& change) {
        auto self = weakSelf.lock();
        auto subscribed = weakService.lock();
        if (!self || !subscribed) return false;
        auto emitting = change.service.lock();
        if (!emitting || emitting->id() != subscribed->id()) return true;
        dispatch::Queue::main().async([weakSelf, state = change.state, subscribed] {
          if (auto self = weakSelf.lock()) self->vpnConnectionStateEmitter_.emit({state, subscribed});
        });
        return true;
      });
  dispatch::Queue::main().async([weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    const auto current = self->currentVPN();
    self->vpnEmitter_.emit(current);
    self->vpnConnectionStateEmitter_.emit(
        current ? ConnectionState{current->state(), current} : ConnectionState{VPNConnectionState::initialize(), nullptr});
  });
}

std::shared_ptr<VPNService> VPNSession::currentVPN() const {
  MutexLock lock(mutex_);
  return currentVPN_;
}

}  // namespace vessora
