#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/data.h"
#include "platform/net/request.h"

namespace vessora::net {

// Where a socket connects: only "wss" URLs, the channel never travels in the
// clear. The port defaults to 443 and the target to "/".
struct WebSocketEndpoint {
  std::string host;
  std::string port;
  std::string target;
  friend bool operator==(const WebSocketEndpoint&, const WebSocketEndpoint&) = default;
};
std::optional<WebSocketEndpoint> parseWebSocketURL(std::string_view url);

// The opening request. It has no text form: its headers may hold a token.
struct WebSocketRequest {
  std::string url;
  Headers headers;
  // Seconds that connecting and both handshakes may take.
  double timeoutInterval = 60.0;
};

// What a WebSocket reports. Events carry payload sizes and reasons, never
// request headers.
struct WebSocketEvent {
  enum class Kind { opened, closed, text, binary, ping, pong, error, viabilityChanged, reconnectSuggested, cancelled };

  Kind kind = Kind::opened;
  // The frame of `text` and `binary`.
  std::string payload;
  // `closed`: the peer's close reason and code (1005 when it sent none).
  std::string reason;
  std::uint16_t closeCode = 0;
  // `error`: what failed, when known. Never holds request headers.
  std::optional<std::string> error;
};

const char* describe(WebSocketEvent::Kind kind);

// Hears a socket's events, on the main queue, in order.
class WebSocketReceiver {
 public:
  virtual ~WebSocketReceiver() = default;
  virtual void didReceive(const WebSocketEvent& event) = 0;
};

// One WebSocket client connection over TLS. Certificates are always checked
// against the trusted authorities and the host name; there is no switch to
// turn that off, only a way to name which authorities to trust.
class WebSocket {
 public:
  // A status code to close with; the normal closure is 1000.
  static constexpr std::uint16_t normalClosure = 1000;

  virtual ~WebSocket() = default;
  // Held weakly; events for a receiver that is gone are dropped.
  virtual void setReceiver(std::weak_ptr<WebSocketReceiver> receiver) = 0;
  virtual void open() = 0;
  // `written` runs once the frame is on the wire, on the socket's own thread.
  virtual void write(Data frame, std::function<void()> written) = 0;
  // Sends a close frame with `code`, or with no status when absent; a
  // `cancelled` event follows once the socket is shut.
  virtual void close(std::optional<std::uint16_t> code) = 0;
};

struct WebSocketOptions {
  // PEM file of the authorities to trust instead of the system's.
  std::optional<std::string> caFile;
  // The largest message to take, in bytes; a larger one fails the
  // connection (close code 1009) before it is held in memory whole.
  std::size_t maximumMessageSize = 16 * 1024 * 1024;
};

using WebSocketFactory = std::function<std::shared_ptr<WebSocket>(const WebSocketRequest& request)>;

// Sockets on Boost.Beast over OpenSSL, without per-message compression.
std::shared_ptr<WebSocket> makeWebSocket(const WebSocketRequest& request, const WebSocketOptions& options);

}  // namespace vessora::net
