/*
 * Keeps a process-wide table from host to address text, with one mutex held through each pin,
 * unpin and lookup.
 */
#include "platform/net/pinned_hosts.h"

#include <map>
#include <mutex>

namespace vessora::net {
namespace {

struct PinnedHosts {
  std::mutex mutex;
  std::map<std::string, std::string> addresses;
};

PinnedHosts& pinned() {
  static PinnedHosts hosts;
  return hosts;
}

}  // namespace

void pinHostAddress(const std::string& host, const std::string& address) {
  std::lock_guard lock(pinned().mutex);
  // Pinning a host again replaces its earlier address.
  pinned().addresses[host] = address;
}

void unpinHostAddress(const std::string& host) {
  std::lock_guard lock(pinned().mutex);
  pinned().addresses.erase(host);
}

std::optional<std::string> pinnedHostAddress(const std::string& host) {
  std::lock_guard lock(pinned().mutex);
  const auto found = pinned().addresses.find(host);
  if (found == pinned().addresses.end()) return std::nullopt;
  // The result is copied while the lock is still held, so a later unpin cannot affect it.
  return found->second;
}

}  // namespace vessora::net
