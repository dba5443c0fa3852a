/*
 * Decides whether systemd-resolved can be used and reads a link's servers out of resolvectl's
 * text. The checks run from cheap to costly, with starting the program last. A listing is cut into
 * words, and each is stripped to its bare address and kept only if it is one.
 */
#include "platform/networksetup/resolved_link.h"

#include <unistd.h>

#include <sstream>

#include "platform/base/ip_address.h"
#include "platform/system/command_runner.h"

namespace vessora::netsetup {

std::optional<std::filesystem::path> resolvedControl(const ResolvedPaths& paths) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(paths.runtimeFolder, ignored)) return std::nullopt;
  if (::access(paths.resolvectl.c_str(), X_OK) != 0) return std::nullopt;
  if (system::runCommand(paths.resolvectl, {"dns"}).failed()) return std::nullopt;
  return paths.resolvectl;
}

namespace {

// "1.1.1.1:853#one.one.one.one", "[2001:db8::1]:53%2", "fe80::1%eth0" ->
// the bare address.
std::string bareAddress(std::string server) {
  server = server.substr(0, server.find('#'));
  // Brackets are handled before % and colons, as the port follows them: [2001:db8::1]:53%2 gives
  // 2001:db8::1.
  if (server.starts_with("[")) return server.substr(1, server.find(']') - 1);
  server = server.substr(0, server.find('%'));
  // One colon is an IPv4 address with a port; IPv6 has at least two.
  if (server.find(':') == server.rfind(':')) server = server.substr(0, server.find(':'));
  return server;
}

}  // namespace

std::vector<std::string> linkServers(std::string_view listing) {
  std::vector<std::string> servers;
  const std::size_t colon = listing.find("):");
  // An error message without "):" yields no servers.
  if (colon == std::string_view::npos) return servers;
  std::istringstream words{std::string(listing.substr(colon + 2))};
  for (std::string word; words >> word;) {
    const std::string address = bareAddress(word);
    if (isIPAddress(address)) servers.push_back(address);
  }
  return servers;
}

}  // namespace vessora::netsetup
