#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "foundation/async/future.h"
#include "vpn/helper_link/hive_client_protocols.h"

namespace vessora {

// Hears every state the hive client publishes.
class KillSwitchClientDelegate {
 public:
  virtual ~KillSwitchClientDelegate() = default;
  virtual void helperStateChanged(XPCClientState state) = 0;
};

// Why an activation failed on our side of the helper, or was refused by it.
enum class KillSwitchClientError {
  // The hive client no longer exists.
  unowned,
  // The rules file could not be written.
  writeError,
  // The helper answered that the packet filter did not load the file.
  rejected,
  // A newer state of the kill switch was asked for before this one was
  // reached; the newer one goes on from where this one stopped.
  superseded,
};
std::string describe(KillSwitchClientError error);

// The kill switch's gateway to the hive: the packet-filter and DNS calls it
// needs, with rule sets handed over as files the hive accepts. The hive
// client is held weakly; calls after it is gone fail with
// FutureError::emptyInitValue (activation: KillSwitchClientError::unowned).
class KillSwitchClient : public std::enable_shared_from_this<KillSwitchClient> {
 public:
  template <typename Client>
    requires std::derived_from<Client, XPCFirewallClient> && std::derived_from<Client, XPCSystemClient>
  static std::shared_ptr<KillSwitchClient> make(const std::shared_ptr<Client>& client) {
    return make(std::shared_ptr<XPCFirewallClient>(client), std::shared_ptr<XPCSystemClient>(client));
  }
  // Both must be the same hive client; the state is followed on the first.
  // Subscribes to its state emitter, so call it where that emitter publishes.
  static std::shared_ptr<KillSwitchClient> make(const std::shared_ptr<XPCFirewallClient>& firewall,
                                                const std::shared_ptr<XPCSystemClient>& system);

  void setDelegate(std::weak_ptr<KillSwitchClientDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<XPCFirewallClient> firewall() const { return firewall_.lock(); }
  std::shared_ptr<XPCSystemClient> system() const { return system_.lock(); }

  FuturePtr<bool> enable(bool on);
  // Writes the rules owner-only into the application's cache folder (the
  // only folder the hive takes rule files from), asks the hive to load them
  // for real and removes the file once the hive answered. A false answer
  // fails with KillSwitchClientError::rejected.
  FuturePtr<bool> activate(const std::vector<std::string>& rules);
  FuturePtr<XPCSystemClient::DNSServers> currentDNS(const std::vector<std::string>& hardware);
  FuturePtr<bool> changeDNS(const std::vector<std::string>& servers, const std::string& hardware);
  // Never fails: without an answer the loopback address stands in. The
  // hive's answer is passed on as it is, also when it is empty.
  FuturePtr<std::string> resolveDNS(const std::string& name);
  // The same look-up, failing when the hive gave no answer. A host name's
  // address is kept: a later start whose look-up the filter holds back gets
  // it again.
  FuturePtr<std::string> lookUp(const std::string& name);
  // While the switch holds, its rules admit the host's looked-up address and
  // no name server the machine asks: the application reaches the host at
  // that address (a host name's, a real one) until it is unpinned, and by
  // its name again after.
  void pinHost(const std::string& name, const std::string& address);
  void unpinHost(const std::string& name);
  // What stands in for an address the hive could not give.
  static constexpr const char* kNoAnswerAddress = "127.0.0.1";

 private:
  KillSwitchClient(const std::shared_ptr<XPCFirewallClient>& firewall,
                   const std::shared_ptr<XPCSystemClient>& system);

  std::weak_ptr<KillSwitchClientDelegate> delegate_;
  std::weak_ptr<XPCFirewallClient> firewall_;
  std::weak_ptr<XPCSystemClient> system_;
};

}  // namespace vessora
