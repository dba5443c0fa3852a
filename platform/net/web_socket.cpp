/*
 * Splits a "wss" URL into host, port and target by hand and gives event kinds a printable name.
 * The parts are cut out first, with defaults filled in, and then checked together, so a caller
 * gets a complete endpoint or nothing.
 */
#include "platform/net/web_socket.h"

#include <algorithm>
#include <cctype>

namespace vessora::net {

std::optional<WebSocketEndpoint> parseWebSocketURL(std::string_view url) {
  constexpr std::string_view scheme = "wss://";
  if (!url.starts_with(scheme)) return std::nullopt;
  const auto rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  // Without a slash the position is npos, and the whole rest is the authority.
  const auto authority = rest.substr(0, slash);
  WebSocketEndpoint endpoint{std::string(authority), "443",
                             slash == std::string_view::npos ? "/" : std::string(rest.substr(slash))};
  // The last colon starts the port unless the text ends in "]": "[::1]" is all address, while
  // "[::1]:8443" gives "[::1]" and "8443".
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']')) {
    endpoint.host = authority.substr(0, colon);
    endpoint.port = authority.substr(colon + 1);
  }
  const auto isHostCharacter = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'; };
  // A user name fails here on its "@". "host:" leaves an empty port, which is refused and does not
  // fall back to 443.
  if (endpoint.host.empty() || !std::ranges::all_of(endpoint.host, isHostCharacter) || endpoint.port.empty() ||
      !std::ranges::all_of(endpoint.port, [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return endpoint;
}

const char* describe(WebSocketEvent::Kind kind) {
  switch (kind) {
    case WebSocketEvent::Kind::opened: return "opened";
    case WebSocketEvent::Kind::closed: return "closed";
    case WebSocketEvent::Kind::text: return "text";
    case WebSocketEvent::Kind::binary: return "binary";
    case WebSocketEvent::Kind::ping: return "ping";
    case WebSocketEvent::Kind::pong: return "pong";
    case WebSocketEvent::Kind::error: return "error";
    case WebSocketEvent::Kind::viabilityChanged: return "viability changed";
    case WebSocketEvent::Kind::reconnectSuggested: return "reconnect suggested";
    case WebSocketEvent::Kind::cancelled: return "cancelled";
  }
  return "unknown";
}

}  // namespace vessora::net
