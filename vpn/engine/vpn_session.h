#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/async/emitter.h"
#include "platform/base/thread_annotations.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {

class Session;

// The VPN half of the process's session. The account session cannot know
// protocol services (the account layer sits below the VPN engine), so this
// extension lives beside the engine, holds the account session it extends,
// and republishes the current protocol service and its states.
//
// It owns the tunnel's state, which the engine, the kill switch and the
// traffic counter follow here; what people see and act on follows the
// engine's view of it (`VPNAssistant`), which also tells a move to another
// server from a plain disconnect. A service's state is passed on
// in the main-queue turn the service published it, and every observer hears
// the states in the order the service went through them, also when an
// observer's reaction makes the service change again.
class VPNSession : public std::enable_shared_from_this<VPNSession> {
  struct Private {
    explicit Private() = default;
  };

 public:
  using ConnectionState = std::pair<VPNConnectionState, std::shared_ptr<VPNService>>;

  VPNSession(Private, std::shared_ptr<Session> session);
  static std::shared_ptr<VPNSession> make(std::shared_ptr<Session> session);

  // The account half: the signed-in record.
  const std::shared_ptr<Session>& session() const { return session_; }

  // Makes `service` current and forwards its states from now on. On the
  // main queue, where services publish. The new service and its state are
  // announced in a later turn: the caller is still in the middle of
  // choosing it.
  void setCurrentVPN(std::shared_ptr<VPNService> service);
  std::shared_ptr<VPNService> currentVPN() const;
  // Stops the current service unless it is down already, and forgets its
  // configuration: what a sign-out leaves behind.
  void endTunnel();

  // The state last published: that of the current service, or `initialize`
  // before any. Main queue only.
  VPNConnectionState connectionState() const;
  // The state published before that one, `initialize` before two. Read
  // while a state is heard, it tells an observer what the state was before,
  // so that none keeps a copy of its own to tell a change from a repeat.
  // Main queue only.
  VPNConnectionState previousConnectionState() const;

  // Both fire on the main queue and are subscribed to there only.
  Emitter<std::shared_ptr<VPNService>>& vpnEmitter() { return vpnEmitter_; }
  Emitter<ConnectionState>& vpnConnectionStateEmitter() { return vpnConnectionStateEmitter_; }

 private:
  void publish(ConnectionState state);

  const std::shared_ptr<Session> session_;
  Emitter<std::shared_ptr<VPNService>> vpnEmitter_;
  Emitter<ConnectionState> vpnConnectionStateEmitter_;
  // States waiting for the one being heard to have reached every observer.
  std::deque<ConnectionState> pending_;
  bool publishing_ = false;
  VPNConnectionState previous_ = VPNConnectionState::initialize();
  mutable Mutex mutex_;  // guards currentVPN_ and the order of publication
  std::shared_ptr<VPNService> currentVPN_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
