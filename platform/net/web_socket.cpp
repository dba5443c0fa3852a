#include "platform/net/web_socket.h"

namespace vessora::net {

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
