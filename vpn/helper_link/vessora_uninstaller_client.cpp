/*
 * Holds one link to the uninstaller helper and sends its single request over it. connect opens the
 * link that uninstall needs, while install goes through the blessing and touches no link. State,
 * link and installed flag share one mutex, because the blessing's result, the reply and link
 * events change them too.
 */
#include "vpn/helper_link/vessora_uninstaller_client.h"

#include <utility>

#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "platform/base/thread_annotations.h"
#include "platform/ipc/connection.h"
#include "vpn/helper_link/helper_blessing.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/helper_link/helper_link_setup.h"
#include "vpn/helper_link/xpc_client_errors.h"

namespace vessora {

std::shared_ptr<VessoraUninstallerClient> VessoraUninstallerClient::make(Options options) {
  return std::shared_ptr<VessoraUninstallerClient>(new VessoraUninstallerClient(std::move(options)));
}

VessoraUninstallerClient::~VessoraUninstallerClient() {
  if (connection_) connection_->invalidate();
}

void VessoraUninstallerClient::connect() {
  MutexLock lock(mutex_);
  if (connection_) return;
  // The uninstaller calls nothing back, so nothing is exported.
  auto connection = ipc::Connection::toService(options_.socketRoot, std::string(intercomm::kUninstallerServiceName),
                                               {.privileged = true});
  connection->setRemoteInterface(intercomm::uninstallerInterface());
  // The link handlers compare the link they hear from with this member, so it is set before the
  // link is resumed.
  connection_ = connection;
  resumeHelperLink(connection, weak_from_this(), &VessoraUninstallerClient::linkInvalidated,
                   &VessoraUninstallerClient::linkInterrupted);
}

FuturePtr<std::shared_ptr<VessoraUninstallerClient>> VessoraUninstallerClient::install() {
  {
    // Released before the blessing starts, since its result callback takes the same lock.
    MutexLock lock(mutex_);
    state_ = XPCClientState::installing;
  }
  auto self = shared_from_this();
  return blessHelper(options_.blessing, std::string(intercomm::kUninstallerServiceName),
                     [self](bool installed) {
                       // Only the flag is recorded; nothing here moves the state on from
                       // installing.
                       MutexLock lock(self->mutex_);
                       self->installed_ = installed;
                     })
      ->map([self](const Void&) { return self; });
}

FuturePtr<Void> VessoraUninstallerClient::uninstall() {
  return Future<Void>::make([&](const Future<Void>::Complete& complete) {
    auto call = std::make_shared<HelperCall>("uninstallWithCompletion:", [complete](const Error& e) { complete(e); });
    std::shared_ptr<IntercommUninstallerType> proxy;
    {
      MutexLock lock(mutex_);
      if (!connection_) {
        state_ = XPCClientState::undefined;
        return complete(Error(XPCCommonClientError::incorrectType()));
      }
      // The proxy is made under the lock but used after it, because the reply block locks again.
      proxy = intercomm::uninstallerProxy(connection_, HelperCall::failOnLinkError(call, options_.logger));
    }
    HelperCall::limitInTime(call, options_.callTimeout);
    // The weak reference keeps a pending request from extending the client's life; the reply is
    // passed on even without the client.
    proxy->uninstallWithCompletion([weakSelf = weak_from_this(), reply = HelperReply<Void>{call, complete}] {
      // A client nobody installed has no further use for its link.
      if (auto self = weakSelf.lock()) {
        MutexLock lock(self->mutex_);
        if (self->state_ == XPCClientState::undefined && self->connection_) {
          // Emptying the member first makes linkInvalidated see a link that is no longer ours, so
          // the state stays undefined.
          std::exchange(self->connection_, nullptr)->invalidate();
        }
      }
      // Comes after the link is dropped, so whoever sees the outcome already finds connection()
      // null.
      reply(Void{});
    });
  });
}

void VessoraUninstallerClient::linkInvalidated(const std::shared_ptr<ipc::Connection>& from) {
  MutexLock lock(mutex_);
  // Without the null check, a null sender would equal the member once the link was let go. After a
  // successful install, losing the link leaves the state as it was.
  if (!from || from != connection_ || installed_) return;
  state_ = XPCClientState::invalid;
}

void VessoraUninstallerClient::linkInterrupted(const std::shared_ptr<ipc::Connection>& from) {
  MutexLock lock(mutex_);
  // Unlike an invalidation, an interruption is recorded after a successful install too.
  if (from && from == connection_) state_ = XPCClientState::interrupted;
}

XPCClientState VessoraUninstallerClient::state() const {
  MutexLock lock(mutex_);
  return state_;
}

bool VessoraUninstallerClient::installed() const {
  MutexLock lock(mutex_);
  return installed_;
}

std::shared_ptr<ipc::Connection> VessoraUninstallerClient::connection() const {
  MutexLock lock(mutex_);
  return connection_;
}

}  // namespace vessora
