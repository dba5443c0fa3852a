#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/netext/vici_message.h"

namespace vessora::netext {

enum class ViciClientError { cannotConnect, closed, timedOut, tooLarge, malformed, unknownCommand, unknownEvent };
std::string describe(ViciClientError error);

// A connection to the IKE daemon's control socket. One thread at a time
// sends and reads; `shutdown` may come from any thread and wakes a reader.
class ViciClient {
 public:
  using Limit = std::chrono::milliseconds;
  using EventHandler = std::function<void(const ViciPacket& event)>;

  static Result<std::unique_ptr<ViciClient>> connect(const std::filesystem::path& socket);
  ~ViciClient();
  ViciClient(const ViciClient&) = delete;
  ViciClient& operator=(const ViciClient&) = delete;

  // Sends a command and waits for its answer; events this connection
  // subscribed to that arrive meanwhile go to `onEvent`.
  Result<ViciMessage> request(const std::string& command, const ViciMessage& message, Limit limit,
                              const EventHandler& onEvent = {});
  Result<Void> subscribe(const std::string& event, Limit limit);
  // The next event; none when `limit` passed first.
  Result<std::optional<ViciPacket>> nextEvent(Limit limit);
  void shutdown();

 private:
  explicit ViciClient(int socket) : socket_(socket) {}
  Result<Void> send(const ViciPacket& packet);
  Result<ViciPacket> receive(std::chrono::steady_clock::time_point deadline);

  const int socket_;
};

}  // namespace vessora::netext
