#include "vpn/engine/vpn_session.h"

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {
VPNSession::VPNSession(Private, std::shared_ptr<Session> session) : session_(std::move(session)) {}

std::shared_ptr<VPNSession> VPNSession::make(std::shared_ptr<Session> session) {
  return std::make_shared<VPNSession>(Private{}, std::move(session));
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
        self->publish({change.state, subscribed});
        return true;
      });
  dispatch::Queue::main().async([weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    const auto current = self->currentVPN();
    self->vpnEmitter_.emit(current);
    self->publish(current ? ConnectionState{current->state(), current}
                          : ConnectionState{VPNConnectionState::initialize(), nullptr});
  });
}

void VPNSession::publish(ConnectionState state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  pending_.push_back(std::move(state));
  // A state set while an earlier one is being heard waits for it, so that no
  // observer hears the later state before the earlier.
  if (publishing_) return;
  publishing_ = true;
  while (!pending_.empty()) {
    auto next = std::move(pending_.front());
    pending_.pop_front();
    previous_ = connectionState();
    vpnConnectionStateEmitter_.emit(std::move(next));
  }
  publishing_ = false;
}

VPNConnectionState VPNSession::connectionState() const {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto& last = vpnConnectionStateEmitter_.value();
  return last ? last->first : VPNConnectionState::initialize();
}

VPNConnectionState VPNSession::previousConnectionState() const {
  VESSORA_ASSERT_MAIN_QUEUE();
  return previous_;
}

void VPNSession::endTunnel() {
  auto service = currentVPN();
  if (!service) return;
  if (!service->state().is(VPNConnectionState::Case::disconnected)) service->disconnect();
  service->removeConfiguration();
}

std::shared_ptr<VPNService> VPNSession::currentVPN() const {
  MutexLock lock(mutex_);
  return currentVPN_;
}

}  // namespace vessora
