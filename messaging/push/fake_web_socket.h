#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/web_socket.h"

namespace vessora::testing {

// A socket the test plays the server for: it records what the client wrote
// and how it closed, and hands the client whatever events the test sends.
class FakeWebSocket final : public net::WebSocket {
 public:
  explicit FakeWebSocket(net::WebSocketRequest request) : request(std::move(request)) {}

  void setReceiver(std::weak_ptr<net::WebSocketReceiver> r) override { receiver = std::move(r); }
  void open() override { ++opens; }
  // Frames count as written at once.
  void write(Data frame, std::function<void()> written) override {
    frames.emplace_back(frame.begin(), frame.end());
    if (written) written();
  }
  void close(std::optional<std::uint16_t> code) override { closes.push_back(code); }

  void send(net::WebSocketEvent event) {
    if (auto r = receiver.lock()) r->didReceive(event);
  }
  void send(net::WebSocketEvent::Kind kind) { send(net::WebSocketEvent{kind}); }
  void sendText(std::string text) {
    net::WebSocketEvent event{net::WebSocketEvent::Kind::text};
    event.payload = std::move(text);
    send(std::move(event));
  }

  net::WebSocketRequest request;
  std::weak_ptr<net::WebSocketReceiver> receiver;
  int opens = 0;
  std::vector<std::string> frames;
  std::vector<std::optional<std::uint16_t>> closes;
};

// Makes fake sockets and keeps every one it made, newest last.
class FakeWebSockets {
 public:
  net::WebSocketFactory factory() {
    return [this](const net::WebSocketRequest& request) {
      sockets.push_back(std::make_shared<FakeWebSocket>(request));
      return sockets.back();
    };
  }
  FakeWebSocket& last() { return *sockets.back(); }

  std::vector<std::shared_ptr<FakeWebSocket>> sockets;
};

}  // namespace vessora::testing
