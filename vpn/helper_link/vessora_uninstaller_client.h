#pragma once

#include <filesystem>
#include <memory>

#include "foundation/async/future.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/clock.h"
#include "vpn/helper_link/xpc_client_state.h"

namespace vessora::ipc {
class Connection;
}

namespace vessora {

class HelperBlessing;

// The application's client of the uninstaller helper, whose one request
// removes the installed hive. The install flow makes a new one each time.
// Its state is a plain record: nothing observes it.
class VessoraUninstallerClient final : public std::enable_shared_from_this<VessoraUninstallerClient> {
 public:
  struct Options {
    // Where the uninstaller's socket lives.
    std::filesystem::path socketRoot;
    dispatch::Duration callTimeout = dispatch::seconds(30);
    // Installs the uninstaller; without it `install` fails.
    std::shared_ptr<HelperBlessing> blessing;
    // Hears the link's failures; absent, nothing is logged.
    CometLogger* logger = nullptr;
  };

  // The link is not opened here (see `connect`).
  static std::shared_ptr<VessoraUninstallerClient> make(Options options);
  ~VessoraUninstallerClient();
  VessoraUninstallerClient(const VessoraUninstallerClient&) = delete;
  VessoraUninstallerClient& operator=(const VessoraUninstallerClient&) = delete;

  // Opens the link unless one is held.
  void connect();
  // Installs the uninstaller; succeeds with this client.
  FuturePtr<std::shared_ptr<VessoraUninstallerClient>> install();
  // Asks the uninstaller to remove the hive. Ends with its reply, the link's
  // failure, or after `callTimeout` without a reply.
  FuturePtr<Void> uninstall();

  XPCClientState state() const;
  bool installed() const;
  std::shared_ptr<ipc::Connection> connection() const;

 private:
  explicit VessoraUninstallerClient(Options options) : options_(std::move(options)) {}
  void linkInvalidated(const std::shared_ptr<ipc::Connection>& from);
  void linkInterrupted(const std::shared_ptr<ipc::Connection>& from);

  const Options options_;
  mutable Mutex mutex_;
  XPCClientState state_ VESSORA_GUARDED_BY(mutex_) = XPCClientState::undefined;
  std::shared_ptr<ipc::Connection> connection_ VESSORA_GUARDED_BY(mutex_);
  bool installed_ VESSORA_GUARDED_BY(mutex_) = false;
};

}  // namespace vessora
