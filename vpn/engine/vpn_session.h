#pragma once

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
// and republishes the current protocol service and its states. All its
// emissions happen on the main queue, each in its own block, in the order
// they were scheduled.
class VPNSession : public std::enable_shared_from_this<VPNSession> {
  struct Private {
    explicit Private() = default;
  };

 public:
  using ConnectionState = std::pair<VPNConnectionState, std::shared_ptr<VPNService>>;

  VPNSession(Private, std::shared_ptr<Session> session);
  static std::shared_ptr<VPNSession> make(std::shared_ptr<Session> session);

  // The process's VPN session; absent until the application makes one.
  static std::shared_ptr<VPNSession> shared();
  static void setShared(std::shared_ptr<VPNSession> session);

  // The account half: the signed-in record.
  const std::shared_ptr<Session>& session() const { return session_; }

  // Makes `service` current and forwards its states from now on. On the
  // main queue, where services publish.
  void setCurrentVPN(std::shared_ptr<VPNService> service);
  std::shared_ptr<VPNService> currentVPN() const;

  // Both fire on the main queue and are subscribed to there only.
  Emitter<std::shared_ptr<VPNService>>& vpnEmitter() { return vpnEmitter_; }
  Emitter<ConnectionState>& vpnConnectionStateEmitter() { return vpnConnectionStateEmitter_; }

 private:
  const std::shared_ptr<Session> session_;
  Emitter<std::shared_ptr<VPNService>> vpnEmitter_;
  Emitter<ConnectionState> vpnConnectionStateEmitter_;
  mutable Mutex mutex_;  // guards currentVPN_ and the order of publication
  std::shared_ptr<VPNService> currentVPN_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
