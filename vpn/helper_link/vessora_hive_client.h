#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/clock.h"
#include "vpn/helper_link/hive_client_protocols.h"

namespace vessora {

class CometLogger;
class HelperBlessing;
class HelperCall;
class IntercommHiveType;

// The application's client of the privileged hive helper: opens the link,
// checks on every connect that the helper carries exactly the application's
// own versions, publishes where the link stands and wraps each helper
// request in a future. Every request ends: with the reply, with the link's
// failure, or after `callTimeout` without a reply.
class VessoraHiveClient final : public XPCSystemClient,
                                public XPCFirewallClient,
                                public XPCOpenVPNClient,
                                public XPCIKEv2Client,
                                public std::enable_shared_from_this<VessoraHiveClient> {
 public:
  struct Options {
    // Where the hive's socket lives.
    std::filesystem::path socketRoot;
    // The application's own versions, which the hive must carry.
    std::string shortVersion;
    std::string bundleVersion;
    dispatch::Duration callTimeout = dispatch::seconds(30);
    // Installs the hive; without it `install` fails.
    std::shared_ptr<HelperBlessing> blessing;
    // Hears the link's states, the version check and the hive's own log
    // lines; absent, nothing is logged.
    CometLogger* logger = nullptr;
  };

  // The process's client; absent until the application makes one.
  static std::shared_ptr<VessoraHiveClient> shared();
  static void setShared(std::shared_ptr<VessoraHiveClient> client);
  // A client with its link opened.
  static std::shared_ptr<VessoraHiveClient> make(Options options);
  ~VessoraHiveClient() override;
  VessoraHiveClient(const VessoraHiveClient&) = delete;
  VessoraHiveClient& operator=(const VessoraHiveClient&) = delete;

  // Opens the link unless one is held.
  void connect();
  // True after a successful installation in this run.
  bool installed() const;

  XPCClientState state() const override;
  Emitter<XPCClientState>& stateEmitter() override;
  void subscribeToState(Emitter<XPCClientState>::Reaction reaction) override;
  std::shared_ptr<ipc::Connection> connection() const override;
  // Succeeds once the hive answered with its versions (the state then says
  // whether they match); fails with alreadyConnected while a check is under
  // way.
  FuturePtr<Void> checkVersion() override;
  // Succeeds with this client once the hive was installed; the state stays
  // `installing` until the next check. A failure is kept (`installFailure`)
  // and leaves the state `requireUpdate`.
  FuturePtr<std::shared_ptr<XPCCommonClient>> install() override;
  std::optional<Error> installFailure() const override;

  FuturePtr<bool> flushDNS() override;
  FuturePtr<std::string> resolveDNS(std::string name) override;
  FuturePtr<std::string> ifconfig() override;
  FuturePtr<bool> changeDNS(std::vector<std::string> servers, std::string hardware) override;
  FuturePtr<DNSServers> currentDNS(std::vector<std::string> hardware) override;

  FuturePtr<bool> firewallState() override;
  FuturePtr<bool> firewallEnable(bool enable) override;
  FuturePtr<bool> firewallActivate(std::string rulesPath, bool validate) override;
  FuturePtr<bool> firewallDeactivate() override;

  void setConsoleClient(std::weak_ptr<XPCConsoleClient> client) override;
  FuturePtr<Void> connect(HiveVPNType type, const OpenVPNConfiguration& configuration) override;
  FuturePtr<Void> disconnect() override;

  void setIKEv2Listener(std::weak_ptr<XPCIKEv2StatusListener> listener) override;
  FuturePtr<Void> ikev2Prepare(const IKEv2TunnelRequest& request) override;
  FuturePtr<Void> ikev2Start(const IKEv2TunnelRequest& request) override;
  FuturePtr<Void> ikev2Stop() override;

  // What the hive sends back over the link.
  void logWithMessage(const std::string& message);
  void consoleWithMessage(const std::string& message, const std::function<void()>& completion);
  void errorWithMessage(const std::string& message, std::int64_t errNo, const std::function<void()>& completion);
  void ikev2StatusWithStatus(std::int64_t status, std::int64_t reason);
  void openVPNEndedWithStatus(std::int64_t status);

 private:
  explicit VessoraHiveClient(Options options);

  // Holds the state lock; its outermost release delivers the state changes
  // made meanwhile.
  class VESSORA_SCOPED_CAPABILITY Locked {
   public:
    explicit Locked(VessoraHiveClient& client) VESSORA_ACQUIRE(client.mutex_);
    ~Locked() VESSORA_RELEASE();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    VessoraHiveClient& client_;
  };

  // Changes the state; observers hear of it once the lock is released.
  void setState(XPCClientState state);
  void deliverStates();
  // The hive's answer to the version check: only a hive of this very build
  // is talked to.
  void versionAnswered(const std::string& shortVersion, const std::string& bundleVersion);
  // One request of a check for the hive's versions; `looks` counts the
  // requests before it that lost their link.
  void askVersion(const Future<Void>::Complete& complete, int looks) VESSORA_REQUIRES(mutex_);
  // A check's request ended without an answer. A link to a hive that had
  // taken it and ended is a hive that went away, which its supervisor
  // restarts: it is asked again a few times, waiting longer each time,
  // before the check concludes that none is there. A hive the link never
  // reached, or one that took the request and never answered, is missing.
  void versionUnanswered(const Error& error, const Future<Void>::Complete& complete, int looks);
  // From the link `from`; ignored once it is no longer the client's link.
  void linkInvalidated(const std::shared_ptr<ipc::Connection>& from);
  void linkInterrupted(const std::shared_ptr<ipc::Connection>& from);
  // A new link to the hive's service, its ends reported to this client.
  std::shared_ptr<ipc::Connection> openLink();
  // A hive lost during use is looked for again until one answers: its
  // supervisor brings a new one, and what the application keeps through the
  // hive (the kill switch's filter above all) must hold again as soon as it
  // is back, not only at the application's next start. Another check or an
  // install ends the search.
  void lost() VESSORA_REQUIRES(mutex_);
  void lookForReturn(dispatch::Duration after);
  void tryReturn(dispatch::Duration waited);
  // A proxy whose failures and time-out end `call` alone.
  Result<std::shared_ptr<IntercommHiveType>> acquireProxy(const std::shared_ptr<HelperCall>& call);
  // The gate of every request after the version check.
  template <typename T, typename Send>
  FuturePtr<T> request(std::string selector, Send send);

  const Options options_;
  mutable RecursiveMutex mutex_;
  XPCClientState state_ VESSORA_GUARDED_BY(mutex_) = XPCClientState::undefined;
  int lockDepth_ VESSORA_GUARDED_BY(mutex_) = 0;
  // Every assignment is logged; only changes reach the observers.
  struct PendingState {
    XPCClientState state;
    bool changed;
  };
  std::deque<PendingState> pendingStates_ VESSORA_GUARDED_BY(mutex_);
  bool delivering_ VESSORA_GUARDED_BY(mutex_) = false;
  // Guards the emitter, apart from the state: observers run under it.
  RecursiveMutex emitterMutex_;
  Emitter<XPCClientState> stateEmitter_ VESSORA_GUARDED_BY(emitterMutex_);
  std::shared_ptr<ipc::Connection> connection_ VESSORA_GUARDED_BY(mutex_);
  bool installed_ VESSORA_GUARDED_BY(mutex_) = false;
  bool searching_ VESSORA_GUARDED_BY(mutex_) = false;
  std::optional<Error> installFailure_ VESSORA_GUARDED_BY(mutex_);
  std::weak_ptr<XPCConsoleClient> consoleClient_ VESSORA_GUARDED_BY(mutex_);
  std::weak_ptr<XPCIKEv2StatusListener> ikev2Listener_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
