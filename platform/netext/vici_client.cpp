/*
 * Talks to the IKE daemon over a Unix stream socket on which each packet follows its length in
 * four bytes. A connected client owns the descriptor; request and subscribe send one packet and
 * then read until its answer comes, while nextEvent only reads. They all read through receive,
 * which takes one packet off the stream and decodes it. Events share that stream with the answers,
 * so the waiting loops must expect them in between.
 */
#include "platform/netext/vici_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/descriptor.h"

namespace vessora::netext {
namespace {

// The daemon refuses larger packets itself.
constexpr std::size_t kMaxPacket = 512 * 1024;
constexpr auto kRestOfPacket = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes before `deadline`.
Result<Void> readFully(int socket, char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    // Worked out afresh on each turn, so interrupted waits and small pieces cannot stretch the
    // deadline. Less than a whole millisecond left counts as 0 and times out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ViciClientError::timedOut;
    pollfd waiting{socket, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ViciClientError::closed;
    if (ready == 0) return ViciClientError::timedOut;
    const ssize_t read = ::recv(socket, into + got, size - got, 0);
    // Neither error ends the stream, so the loop goes back to the wait, which checks the deadline
    // again.
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes mean the peer has closed its end; that is reported just like a failed read.
    if (read <= 0) return ViciClientError::closed;
    got += static_cast<std::size_t>(read);
  }
  return Void{};
}

}  // namespace

std::string describe(ViciClientError error) {
  switch (error) {
    case ViciClientError::cannotConnect: return "cannot reach the IKE daemon's control socket";
    case ViciClientError::closed: return "the IKE daemon closed its control socket";
    case ViciClientError::timedOut: return "the IKE daemon did not answer in time";
    case ViciClientError::tooLarge: return "a control message is too large";
    case ViciClientError::malformed: return "the IKE daemon sent a malformed message";
    case ViciClientError::unknownCommand: return "the IKE daemon does not know the command";
    case ViciClientError::unknownEvent: return "the IKE daemon does not know the event";
  }
  return "unknown control socket error";
}

Result<std::unique_ptr<ViciClient>> ViciClient::connect(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // The closing zero byte needs room too, so a path as long as the field is refused rather than
  // cut short.
  if (path.size() >= sizeof(address.sun_path)) return ViciClientError::cannotConnect;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Close-on-exec keeps the descriptor out of programs this process starts.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ViciClientError::cannotConnect;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return ViciClientError::cannotConnect;
  }
  return std::unique_ptr<ViciClient>(new ViciClient(fd));
}

ViciClient::~ViciClient() { ::close(socket_); }

// Ends the connection but leaves the descriptor open until the destructor. A reader waiting in
// poll wakes and finds the stream ended, and the descriptor's number cannot be reused while it
// still reads.
void ViciClient::shutdown() { ::shutdown(socket_, SHUT_RDWR); }

Result<Void> ViciClient::send(const ViciPacket& packet) {
  auto body = encodeViciPacket(packet);
  if (!body) return body.error();
  // Checked before a byte goes out, so a refused packet leaves the stream's framing intact. The
  // limit also makes the length fit 32 bits.
  if (body->size() > kMaxPacket) return ViciClientError::tooLarge;
  const auto size = static_cast<std::uint32_t>(body->size());
  // The length goes high byte first: 258 is sent as 0, 0, 1, 2.
  std::string framed{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                     static_cast<char>(size)};
  framed += *body;
  if (!sendAll(socket_, framed)) return ViciClientError::closed;
  return Void{};
}

Result<ViciPacket> ViciClient::receive(Clock::time_point deadline) {
  unsigned char header[4];
  // Only this first byte waits on the caller's deadline. When that passes, nothing has been taken
  // from the stream and a later call can start on a packet boundary.
  if (auto read = readFully(socket_, reinterpret_cast<char*>(header), 1, deadline); !read) return read.error();
  // Once a packet has begun it is read whole, or the stream would lose its
  // framing: the rest gets a bound of its own.
  const auto rest = std::max(deadline, Clock::now() + kRestOfPacket);
  if (auto read = readFully(socket_, reinterpret_cast<char*>(header) + 1, sizeof(header) - 1, rest); !read) {
    return read.error();
  }
  const std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                           (std::size_t{header[2]} << 8) | header[3];
  // Even the shortest packet has its type byte, so a length of zero is no packet. The upper bound
  // stops a wrong length from reserving up to 4 GiB.
  if (size == 0 || size > kMaxPacket) return ViciClientError::malformed;
  std::string body(size, '\0');
  if (auto read = readFully(socket_, body.data(), size, rest); !read) return read.error();
  auto packet = decodeViciPacket(body);
  if (!packet) return ViciClientError::malformed;
  return std::move(*packet);
}

Result<ViciMessage> ViciClient::request(const std::string& command, const ViciMessage& message, Limit limit,
                                        const EventHandler& onEvent) {
  // One deadline covers the wait for the answer, so a run of events does not extend it.
  const auto deadline = Clock::now() + limit;
  if (auto sent = send({ViciPacketType::commandRequest, command, message}); !sent) return sent.error();
  for (;;) {
    auto packet = receive(deadline);
    if (!packet) return packet.error();
    switch (packet->type) {
      case ViciPacketType::commandResponse: return std::move(packet->message);
      case ViciPacketType::commandUnknown: return ViciClientError::unknownCommand;
      case ViciPacketType::event:
        // The handler runs on the calling thread, and no further packet is read until it returns.
        // Without a handler the event is dropped.
        if (onEvent) onEvent(*packet);
        break;
      default: return ViciClientError::malformed;
    }
  }
}

// Events from earlier subscriptions that arrive before the confirmation are read past and dropped.
Result<Void> ViciClient::subscribe(const std::string& event, Limit limit) {
  const auto deadline = Clock::now() + limit;
  if (auto sent = send({ViciPacketType::eventRegister, event, {}}); !sent) return sent.error();
  for (;;) {
    auto packet = receive(deadline);
    if (!packet) return packet.error();
    if (packet->type == ViciPacketType::eventConfirm) return Void{};
    if (packet->type == ViciPacketType::eventUnknown) return ViciClientError::unknownEvent;
    if (packet->type != ViciPacketType::event) return ViciClientError::malformed;
  }
}

Result<std::optional<ViciPacket>> ViciClient::nextEvent(Limit limit) {
  auto packet = receive(Clock::now() + limit);
  if (!packet) {
    if (packet.error().is(ViciClientError::timedOut)) return std::optional<ViciPacket>();
    return packet.error();
  }
  // No command is waiting for an answer here, so any other packet is out of place.
  if (packet->type != ViciPacketType::event) return ViciClientError::malformed;
  return std::optional<ViciPacket>(std::move(*packet));
}

}  // namespace vessora::netext
