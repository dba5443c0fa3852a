#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/net/echo_socket.h"

namespace vessora::net {

std::string EchoSocketError::description() const {
  switch (kind) {
    case Kind::create: return std::string("ICMP socket refused: ") + std::strerror(systemError);
    case Kind::option: break;
  }
  return std::string("ICMP socket option refused: ") + std::strerror(systemError);
}

namespace {

constexpr std::size_t kMaxDatagram = 65536;

// A datagram socket hands over the ICMP message alone; readers expect the
// IPv4 header a raw socket delivers, so one is made from what we know.
std::vector<std::uint8_t> withIPv4Header(const std::uint8_t* message, std::size_t length, const sockaddr_in& from) {
  std::vector<std::uint8_t> datagram(20 + length);
  datagram[0] = 0x45;
  const std::uint16_t total = htons(static_cast<std::uint16_t>(datagram.size()));
  std::memcpy(&datagram[2], &total, 2);
  datagram[8] = 64;
  datagram[9] = IPPROTO_ICMP;
  std::memcpy(&datagram[12], &from.sin_addr, 4);
  std::memcpy(&datagram[20], message, length);
  return datagram;
}

// A raw ICMP socket hears every ICMP datagram of the host: with many
// pingers each would wake for everyone's replies. The kernel passes on only
// echo replies carrying our identifier; the reply check still runs on them.
int attachReplyFilter(int socket, std::uint16_t identifier) {
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),            // x = IPv4 header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),             // ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),      // echo reply, else drop
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),             // identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

class IcmpEchoSocket final : public EchoSocket {
 public:
  IcmpEchoSocket(Descriptor socket, bool datagram, std::uint16_t identifier, DatagramReceiver receive)
      : socket_(std::move(socket)), datagram_(datagram), identifier_(identifier), wake_(::eventfd(0, EFD_CLOEXEC)),
        receive_(std::move(receive)) {
    reader_ = std::thread([this] { readLoop(); });
  }
  ~IcmpEchoSocket() override { close(); }

  SendResult send(std::span<const std::uint8_t> message, const sockaddr_in& destination,
                  dispatch::Duration timeout) override {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval limit{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Linux has no per-socket SIGPIPE switch; the flag does that job per call.
    const ssize_t sent = ::sendto(socket_.get(), message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent == static_cast<ssize_t>(message.size())) return SendResult::success;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendResult::timeout;
    return SendResult::error;
  }

  std::uint16_t identifier() const override { return identifier_; }

  void close() override {
    MutexLock lock(closeMutex_);
    if (!reader_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    reader_.join();
  }

 private:
  void readLoop() {
    std::vector<std::uint8_t> buffer(kMaxDatagram);
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length < 0) continue;
      auto datagram = datagram_ ? withIPv4Header(buffer.data(), static_cast<std::size_t>(length), from)
                                : std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length);
      dispatch::Queue::main().async([receive = receive_, datagram = std::move(datagram)]() mutable {
        receive(std::move(datagram));
      });
    }
  }

  Descriptor socket_;
  bool datagram_;
  std::uint16_t identifier_;
  Descriptor wake_;
  DatagramReceiver receive_;
  Mutex closeMutex_;
  std::thread reader_ VESSORA_GUARDED_BY(closeMutex_);
};

}  // namespace

Result<std::shared_ptr<EchoSocket>> openIcmpEchoSocket(const EchoSocketOptions& options, DatagramReceiver receive) {
  bool datagram = true;
  Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!socket.valid() && (errno == EACCES || errno == EPERM)) {
    datagram = false;
    socket.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  }
  if (!socket.valid()) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};

  std::uint16_t identifier = options.identifier;
  if (datagram) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
    }
    identifier = ntohs(local.sin_port);
  }
  if (!datagram) {
    const int result = attachReplyFilter(socket.get(), options.identifier);
    if (result != 0) return EchoSocketError{EchoSocketError::Kind::option, result, errno};
  }
  if (options.timeToLive) {
    const int ttl = static_cast<int>(*options.timeToLive);
    const int result = ::setsockopt(socket.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (result != 0) return EchoSocketError{EchoSocketError::Kind::option, result, errno};
  }
  return std::shared_ptr<EchoSocket>(
      std::make_shared<IcmpEchoSocket>(std::move(socket), datagram, identifier, std::move(receive)));
}

}  // namespace vessora::net
