#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/ip.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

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

// One thread reads every open echo socket: a sweep opens a socket for each
// host, and a thread of its own for each would cost more than the pings.
class EchoReader {
 public:
  struct Entry {
    int socket;
    bool datagram;
    DatagramReceiver receive;
  };

  static EchoReader& shared() {
    static EchoReader reader;
    return reader;
  }

  // Nonzero on success: the key that removes the socket again.
  std::uint64_t add(Entry entry) {
    MutexLock lock(mutex_);
    const std::uint64_t key = ++lastKey_;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (::epoll_ctl(poll_.get(), EPOLL_CTL_ADD, entry.socket, &event) != 0) return 0;
    entries_.emplace(key, std::move(entry));
    return key;
  }

  // The reader handles a socket under the same lock: once this returns it
  // posts nothing more for it.
  void remove(std::uint64_t key) {
    MutexLock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    ::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, it->second.socket, nullptr);
    entries_.erase(it);
  }

 private:
  EchoReader() : poll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(poll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
    thread_ = std::thread([this] { readLoop(); });
  }
  ~EchoReader() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  void readLoop() {
    std::vector<std::uint8_t> buffer(kMaxDatagram);
    epoll_event events[64];
    for (;;) {
      const int ready = ::epoll_wait(poll_.get(), events, 64, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < ready; ++i) {
        // epoll_event is packed: the key is copied out, not bound in place.
        const std::uint64_t key = events[i].data.u64;
        if (key == 0) return;
        MutexLock lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) drain(it->second, buffer);
      }
    }
  }

  static void drain(const Entry& entry, std::vector<std::uint8_t>& buffer) {
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length = ::recvfrom(entry.socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length < 0) return;
      auto datagram = entry.datagram ? withIPv4Header(buffer.data(), static_cast<std::size_t>(length), from)
                                     : std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length);
      dispatch::Queue::main().async([receive = entry.receive, datagram = std::move(datagram)]() mutable {
        receive(std::move(datagram));
      });
    }
  }

  Descriptor poll_;
  Descriptor wake_;
  Mutex mutex_;
  std::uint64_t lastKey_ VESSORA_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::uint64_t, Entry> entries_ VESSORA_GUARDED_BY(mutex_);
  std::thread thread_;
};

class IcmpEchoSocket final : public EchoSocket {
 public:
  IcmpEchoSocket(Descriptor socket, std::uint16_t identifier, std::uint64_t readerKey)
      : socket_(std::move(socket)), identifier_(identifier), readerKey_(readerKey) {}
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
    if (readerKey_ == 0) return;
    EchoReader::shared().remove(readerKey_);
    readerKey_ = 0;
  }

 private:
  Descriptor socket_;
  std::uint16_t identifier_;
  Mutex closeMutex_;
  std::uint64_t readerKey_ VESSORA_GUARDED_BY(closeMutex_);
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
  const std::uint64_t key = EchoReader::shared().add({socket.get(), datagram, std::move(receive)});
  if (key == 0) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
  return std::shared_ptr<EchoSocket>(std::make_shared<IcmpEchoSocket>(std::move(socket), identifier, key));
}

}  // namespace vessora::net
