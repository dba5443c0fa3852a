#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/uuid.h"
#include "platform/dispatch/clock.h"
#include "platform/net/echo_socket.h"
#include "servers/icmp/ping_response.h"

namespace vessora {

namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch

// Measures round trips to one IPv4 host with ICMP echo requests, one at a
// time. Replies are handled on the thread that reads the echo sockets,
// timeouts on the main thread, sends and scheduled begins on the callback
// queue; every response reaches the observer synchronously on the callback
// queue, which must therefore be concurrent (or the main queue, whose sync
// runs inline on the main thread).
class ICMPPinger : public std::enable_shared_from_this<ICMPPinger> {
  struct Private {
    explicit Private() = default;
  };

 public:
  struct Destination {
    std::string host;
    sockaddr_in ipv4Address{};

    // The first IPv4 address of the host; blocks while resolving.
    static Result<sockaddr_in> resolveIPv4(const std::string& host);
    // Dotted decimal, as responses carry it.
    std::string ipAddress() const;
  };

  using Observer = std::function<void(const PingResponse&)>;
  using SocketOpener = std::function<Result<std::shared_ptr<net::EchoSocket>>(const net::EchoSocketOptions&,
                                                                               net::DatagramReceiver)>;

  // Opens the socket; fails as `openSocket` does.
  static Result<std::shared_ptr<ICMPPinger>> make(Destination destination, PingConfiguration configuration,
                                                   dispatch::Queue& callbackQueue,
                                                   SocketOpener openSocket = net::openIcmpEchoSocket);
  ICMPPinger(Private, Destination destination, PingConfiguration configuration, dispatch::Queue& callbackQueue,
             SocketOpener openSocket);
  ~ICMPPinger();
  ICMPPinger(const ICMPPinger&) = delete;
  ICMPPinger& operator=(const ICMPPinger&) = delete;

  // Set by the owner before starting.
  void setObserver(Observer observer);
  void setTargetCount(std::optional<std::int64_t> count);

  // Drawn at construction; a datagram socket replaces it with the one the
  // kernel gave it.
  std::uint16_t identifier() const;
  // Every request's payload. Drawn at construction, and again when a
  // request with it cannot be built.
  UUID fingerprint() const;
  std::int64_t currentIndex() const;
  std::vector<std::int64_t> erroredIndices() const;
  bool hasSocket() const;

  Result<Void> openSocket();
  // Opens a socket when there is none, clears the halt and begins a request.
  Result<Void> start();
  // Does nothing while a request is in flight or the pinger is halted.
  void beginRequest();
  // Stops further requests and deliveries; the current timer keeps running.
  void halt(bool resetSequence);
  // Halts and closes the socket.
  void stop(bool resetSequence);

  // The socket's receiver: a whole IPv4 datagram, on the thread that reads
  // the echo sockets.
  void handleReply(const std::vector<std::uint8_t>& datagram);

 private:
  void sendRequest();
  void reportFailure(PingError error);
  void timeout(const dispatch::Timer& timer);
  void deliver(const PingResponse& response);
  bool shouldContinue() const;
  void scheduleNextRequest();
  void advanceSequence();
  PingResponse makeResponseLocked(std::optional<PingError> error) const VESSORA_REQUIRES(mutex_);

  const Destination destination_;
  const PingConfiguration configuration_;
  dispatch::Queue& callbackQueue_;
  const SocketOpener openSocket_;

  // Everything below is touched from the caller, the callback queue, the
  // socket reader and the main thread.
  mutable Mutex mutex_;
  std::uint16_t identifier_ VESSORA_GUARDED_BY(mutex_);
  UUID fingerprint_ VESSORA_GUARDED_BY(mutex_);
  Observer observer_ VESSORA_GUARDED_BY(mutex_);
  std::optional<std::int64_t> targetCount_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<net::EchoSocket> socket_ VESSORA_GUARDED_BY(mutex_);
  std::optional<dispatch::TimePoint> sequenceStart_ VESSORA_GUARDED_BY(mutex_);
  std::int64_t sequenceIndex_ VESSORA_GUARDED_BY(mutex_) = 0;
  std::vector<std::int64_t> erroredIndices_ VESSORA_GUARDED_BY(mutex_);
  bool isPinging_ VESSORA_GUARDED_BY(mutex_) = false;
  std::shared_ptr<dispatch::Timer> timeoutTimer_ VESSORA_GUARDED_BY(mutex_);
  bool killswitch_ VESSORA_GUARDED_BY(mutex_) = false;
};

// A uniform draw from 0 to 65534.
std::uint16_t drawEchoIdentifier();

}  // namespace vessora
