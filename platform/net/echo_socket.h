#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/dispatch/clock.h"

namespace vessora::net {

// A socket that sends ICMP echo requests and hands every datagram it
// receives, as a whole IPv4 datagram (header first), to its receiver.
class EchoSocket {
 public:
  enum class SendResult { success, error, timeout };

  virtual ~EchoSocket() = default;
  virtual SendResult send(std::span<const std::uint8_t> message, const sockaddr_in& destination,
                          dispatch::Duration timeout) = 0;
  // The echo identifier replies to this socket carry; requests must be
  // built with it.
  virtual std::uint16_t identifier() const = 0;
  // Nothing reaches the receiver after this returns.
  virtual void close() = 0;
};

using DatagramReceiver = std::function<void(std::vector<std::uint8_t> datagram)>;

struct EchoSocketOptions {
  // Used by a raw socket only: a datagram socket takes the one the kernel
  // hands out.
  std::uint16_t identifier = 0;
  std::optional<std::int64_t> timeToLive;
};

struct EchoSocketError {
  enum class Kind {
    create,  // the system refused the socket, or its identifier
    option   // a socket option could not be set; `result` is the call's
  };
  Kind kind;
  int result = 0;
  int systemError = 0;

  std::string description() const;
  friend bool operator==(const EchoSocketError&, const EchoSocketError&) = default;
};

// Opens an unprivileged ICMP datagram socket where the system's ping group
// range admits us, else a raw ICMP socket (root only). `receive` runs on the
// one thread that reads every echo socket: while it runs, every other
// socket's replies wait. A datagram socket echoes with its bound port as
// identifier and the kernel lets two sockets bind the same one, the first
// then taking both sockets' replies; so it is bound to port 0 and the
// kernel's free choice is the identifier.
Result<std::shared_ptr<EchoSocket>> openIcmpEchoSocket(const EchoSocketOptions& options, DatagramReceiver receive);

// Opens the echo sockets of a batch of pingers made together, a sweep, as
// openIcmpEchoSocket does; but once the system has refused a datagram
// socket it is not asked again, and the rest go to the shared raw socket at
// once: a refusal costs the kernel a socket made and freed. Whether the
// system grants one hangs on the network namespace of the calling thread
// and on the ping group range, so the answer is kept only while the batch
// lives. A datagram socket closed by its pinger goes back to the batch,
// and the next pinger takes it with its identifier: making and freeing a
// socket for every host cost more than the host's ping. A reply that comes
// late, for the pinger before, reaches the next one, whose fingerprint it
// does not carry. The batch's sockets close once it and its pingers' are
// gone.
class IcmpEchoSocketBatch {
 public:
  IcmpEchoSocketBatch();
  Result<std::shared_ptr<EchoSocket>> open(const EchoSocketOptions& options, DatagramReceiver receive);

  struct Pool;

 private:
  std::atomic<bool> datagramRefused_ = false;
  const std::shared_ptr<Pool> pool_;
};

}  // namespace vessora::net
