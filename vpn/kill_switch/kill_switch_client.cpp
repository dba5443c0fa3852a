#include "vpn/kill_switch/kill_switch_client.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "foundation/support/scratch_files.h"
#include "platform/base/diagnostics.h"
#include "intercomm/host_names.h"
#include "platform/base/file_contents.h"
#include "platform/base/ip_address.h"
#include "platform/net/pinned_hosts.h"
#include "platform/net/url.h"
#include "vpn/kill_switch/kill_switch_rules.h"

namespace vessora {

namespace {

bool isPathByte(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string fileURLString(const std::filesystem::path& path) {
  return "file://" + net::percentEncoded(path.string(), isPathByte);
}

// Rule files carry a prefix of their own, so those of a run that ended
// while the hive still had one (a crash, a kill) are known at the next
// start and go then.
constexpr std::string_view kRulesPrefix = "rules-";

// Where a host's looked-up address is kept from one run to the next: the
// application's own caches folder.
std::optional<std::filesystem::path> keptAddressFile(const std::string& host) {
  const auto folder = privateCachesFolder();
  if (!folder) return std::nullopt;
  return *folder / ("admitted-" + host);
}

std::optional<std::string> keptAddress(const std::string& host) {
  const auto file = keptAddressFile(host);
  const auto kept = file ? fileContents(*file) : std::nullopt;
  if (!kept || !isIPAddress(*kept)) return std::nullopt;
  return kept;
}

void keepAddress(const std::string& host, const std::string& address) {
  const auto file = keptAddressFile(host);
  const auto fresh = uniqueCachesFileURL("admitted-new-");
  if (!file || !fresh || keptAddress(host) == address) return;
  // Whole or not at all: a kill in between leaves the older address.
  std::error_code error;
  if (createScratchFile(*fresh, address).isSuccess()) std::filesystem::rename(*fresh, *file, error);
  if (error) removeIfExists(*fresh);
}

// A name to look up, not an address in a name's place.
bool isHostNameOnly(const std::string& name) { return intercomm::isHostName(name) && !isIPAddress(name); }

}  // namespace

std::string describe(KillSwitchClientError error) {
  switch (error) {
    case KillSwitchClientError::unowned: return "KillSwitchClientError.unowned";
    case KillSwitchClientError::writeError: return "KillSwitchClientError.writeError";
    case KillSwitchClientError::rejected: return "KillSwitchClientError.rejected";
    case KillSwitchClientError::superseded: return "KillSwitchClientError.superseded";
  }
  return "KillSwitchClientError";
}

KillSwitchClient::KillSwitchClient(const std::shared_ptr<XPCFirewallClient>& firewall,
                                   const std::shared_ptr<XPCSystemClient>& system)
    : firewall_(firewall), system_(system) {}

std::shared_ptr<KillSwitchClient> KillSwitchClient::make(const std::shared_ptr<XPCFirewallClient>& firewall,
                                                         const std::shared_ptr<XPCSystemClient>& system) {
  // One client per run of the application: no rule file of this run exists yet.
  removeCachesFiles(kRulesPrefix);
  std::shared_ptr<KillSwitchClient> client(new KillSwitchClient(firewall, system));
  std::weak_ptr<KillSwitchClient> weak = client;
  firewall->subscribeToState([weak](const XPCClientState& state) {
    auto self = weak.lock();
    if (!self) return false;
    if (auto delegate = self->delegate_.lock()) delegate->helperStateChanged(state);
    return true;
  });
  return client;
}

FuturePtr<bool> KillSwitchClient::enable(bool on) {
  auto firewall = firewall_.lock();
  if (!firewall) return Future<bool>::withError(FutureError::emptyInitValue);
  return firewall->firewallEnable(on);
}

FuturePtr<bool> KillSwitchClient::activate(const std::vector<std::string>& rules) {
  const auto file = uniqueCachesFileURL(kRulesPrefix);
  if (!file) return Future<bool>::withError(FutureError::emptyInitValue);
  // Checked before writing, so a file nobody will load is never left behind.
  auto firewall = firewall_.lock();
  if (!firewall) return Future<bool>::withError(KillSwitchClientError::unowned);
  if (!writeScratchFile(*file, kill_switch::rulesFileText(rules))) {
    return Future<bool>::withError(KillSwitchClientError::writeError);
  }
  const std::filesystem::path path = *file;
  auto reply = firewall->firewallActivate(fileURLString(path), false);
  reply->observe([path](const Result<bool>&) { removeIfExists(path); });
  return reply->flatMap([](const bool& loaded) {
    if (loaded) return Future<bool>::withValue(true);
    diagnostics::report(diagnostics::Level::error, "KillSwitch", "the packet filter refused the rule set");
    return Future<bool>::withError(KillSwitchClientError::rejected);
  });
}

FuturePtr<XPCSystemClient::DNSServers> KillSwitchClient::currentDNS(const std::vector<std::string>& hardware) {
  auto system = system_.lock();
  if (!system) return Future<XPCSystemClient::DNSServers>::withError(FutureError::emptyInitValue);
  return system->currentDNS(hardware);
}

FuturePtr<bool> KillSwitchClient::changeDNS(const std::vector<std::string>& servers, const std::string& hardware) {
  auto system = system_.lock();
  if (!system) return Future<bool>::withError(FutureError::emptyInitValue);
  return system->changeDNS(servers, hardware);
}

FuturePtr<std::string> KillSwitchClient::lookUp(const std::string& name) {
  auto system = system_.lock();
  if (!system) return Future<std::string>::withError(FutureError::emptyInitValue);
  return system->resolveDNS(name)->map([name](const std::string& address) {
    // Only a host name's real answer is kept.
    if (!isHostNameOnly(name)) return address;
    if (!isIPAddress(address)) {
      // The filter a run that died left in place lets no name be looked up,
      // not even the API's: the address it admitted is the one to ask for.
      return keptAddress(name).value_or(address);
    }
    keepAddress(name, address);
    return address;
  });
}

void KillSwitchClient::pinHost(const std::string& name, const std::string& address) {
  if (isHostNameOnly(name) && isIPAddress(address)) net::pinHostAddress(name, address);
}

void KillSwitchClient::unpinHost(const std::string& name) { net::unpinHostAddress(name); }

FuturePtr<std::string> KillSwitchClient::resolveDNS(const std::string& name) {
  return lookUp(name)->recover([] { return std::string(kNoAnswerAddress); });
}

}  // namespace vessora
