#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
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

// A raw ICMP socket hears every ICMP datagram of the host. The kernel
// passes on only echo replies; the pingers sharing the socket tell theirs
// apart by identifier, and the reply check still runs on them. The raw
// socket's own type mask does it: a socket filter would be compiled for
// every socket, which costs more than a sweep's pings.
int passOnlyEchoReplies(int socket) {
  icmp_filter filter{};
  filter.data = ~(1u << ICMP_ECHOREPLY);
  return ::setsockopt(socket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

// The echo identifier of a whole IPv4 datagram; none when it is too short.
std::optional<std::uint16_t> echoIdentifier(const std::vector<std::uint8_t>& datagram) {
  if (datagram.empty()) return std::nullopt;
  const std::size_t header = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
  if (datagram.size() < header + 8) return std::nullopt;
  return static_cast<std::uint16_t>((datagram[header + 4] << 8) | datagram[header + 5]);
}

// The datagrams one round of the reader read, each with its receiver. They
// are handed over once the round has let go of every socket's lock, on the
// reading thread itself: a receiver may close its socket, and a hop to the
// main queue cost a wake-up of the main thread for every burst of replies.
using Deliveries = std::vector<std::pair<DatagramReceiver, std::vector<std::uint8_t>>>;

void deliverAll(Deliveries& deliveries) {
  for (auto& [receive, datagram] : deliveries) receive(std::move(datagram));
  deliveries.clear();
}

// One thread reads every open echo socket: a sweep opens a socket for each
// host, and a thread of its own for each would cost more than the pings.
class EchoReader {
 public:
  struct Entry {
    int socket;
    bool datagram;
    // Runs on the reading thread with every datagram read, and adds what is
    // to reach a receiver.
    std::function<void(std::vector<std::uint8_t> datagram, Deliveries& out)> handle;
  };

  // Never destroyed, nor its thread ended: pings on workers may still come
  // and go while the program exits.
  static EchoReader& shared() {
    static auto* reader = new EchoReader;
    return *reader;
  }

  // Nonzero on success: the key that removes the socket again.
  std::uint64_t add(Entry entry) {
    auto watched = std::make_shared<Watched>(std::move(entry));
    std::uint64_t key;
    {
      MutexLock lock(mutex_);
      key = ++lastKey_;
      entries_.emplace(key, watched);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (::epoll_ctl(poll_.get(), EPOLL_CTL_ADD, watched->entry.socket, &event) == 0) return key;
    MutexLock lock(mutex_);
    entries_.erase(key);
    return 0;
  }

  // The reader drains a socket under the socket's own lock: once this
  // returns it posts nothing more for it.
  void remove(std::uint64_t key) {
    std::shared_ptr<Watched> watched;
    {
      MutexLock lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return;
      watched = std::move(it->second);
      entries_.erase(it);
    }
    ::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, watched->entry.socket, nullptr);
    MutexLock lock(watched->mutex);
    watched->open = false;
  }

 private:
  // The table's lock is held only to look a socket up, never across a
  // system call: the sweep opens and closes sockets on two other threads
  // while this one reads, and each wait for the lock cost a wake-up.
  struct Watched {
    explicit Watched(Entry e) : entry(std::move(e)) {}
    const Entry entry;
    Mutex mutex;
    bool open VESSORA_GUARDED_BY(mutex) = true;
  };

  EchoReader() : poll_(::epoll_create1(EPOLL_CLOEXEC)) { std::thread([this] { readLoop(); }).detach(); }

  void readLoop() {
    // Left uninitialised: only the pages a datagram is read into are ever
    // touched.
    Buffers buffers{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kBatch * kMaxDatagram])};
    epoll_event events[64];
    Deliveries deliveries;
    for (;;) {
      const int ready = ::epoll_wait(poll_.get(), events, 64, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < ready; ++i) {
        // epoll_event is packed: the key is copied out, not bound in place.
        const std::uint64_t key = events[i].data.u64;
        std::shared_ptr<Watched> watched;
        {
          MutexLock lock(mutex_);
          auto it = entries_.find(key);
          if (it != entries_.end()) watched = it->second;
        }
        if (!watched) continue;
        MutexLock lock(watched->mutex);
        if (watched->open) drain(watched->entry, buffers, deliveries);
      }
      deliverAll(deliveries);
    }
  }

  // Room for the datagrams one read takes in.
  struct Buffers {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint8_t* at(std::size_t i) const { return bytes.get() + i * kMaxDatagram; }
  };
  static constexpr std::size_t kBatch = 32;

  // A pinger's datagram socket holds one reply at a time: it is read once,
  // as the poll reports it again while it holds more, and a second read
  // would only learn that it is empty. The raw socket holds the replies of
  // every pinger sharing it: it is read in batches, each one system call,
  // until a batch comes back short, which leaves it empty for now (the poll
  // reports whatever comes later).
  static void drain(const Entry& entry, const Buffers& buffers, Deliveries& out) {
    if (entry.datagram) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length = ::recvfrom(entry.socket, buffers.at(0), kMaxDatagram, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length >= 0) entry.handle(withIPv4Header(buffers.at(0), static_cast<std::size_t>(length), from), out);
      return;
    }
    std::array<iovec, kBatch> pieces{};
    std::array<mmsghdr, kBatch> messages{};
    for (std::size_t i = 0; i < kBatch; ++i) {
      pieces[i] = {buffers.at(i), kMaxDatagram};
      messages[i].msg_hdr.msg_iov = &pieces[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
      const int read = ::recvmmsg(entry.socket, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (read <= 0) return;
      for (int i = 0; i < read; ++i) {
        const std::uint8_t* bytes = buffers.at(static_cast<std::size_t>(i));
        entry.handle(std::vector<std::uint8_t>(bytes, bytes + messages[static_cast<std::size_t>(i)].msg_len), out);
      }
      if (static_cast<std::size_t>(read) < kBatch) return;
    }
  }

  Descriptor poll_;
  Mutex mutex_;
  std::uint64_t lastKey_ VESSORA_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<Watched>> entries_ VESSORA_GUARDED_BY(mutex_);
};

// Pingers without a datagram socket share one raw socket for each time to
// live: a socket for every host of a sweep, each hearing every reply, would
// cost more than the pings.
class SharedRawSockets {
 public:
  struct Group {
    Descriptor socket;
    std::uint64_t readerKey = 0;
    Mutex mutex;
    std::map<std::uint64_t, std::pair<std::uint16_t, DatagramReceiver>> members VESSORA_GUARDED_BY(mutex);
  };
  struct Membership {
    std::shared_ptr<Group> group;
    std::uint64_t key;
  };

  // Never destroyed: a ping on a worker may still join while the program
  // exits.
  static SharedRawSockets& shared() {
    static auto* sockets = new SharedRawSockets;
    return *sockets;
  }

  Result<Membership> join(std::optional<std::int64_t> timeToLive, std::uint16_t identifier,
                                           DatagramReceiver receive) {
    MutexLock lock(mutex_);
    auto& group = groups_[timeToLive];
    if (!group) {
      auto made = open(timeToLive);
      if (!made) {
        groups_.erase(timeToLive);
        return made.error();
      }
      group = *made;
    }
    const std::uint64_t key = ++lastKey_;
    MutexLock members(group->mutex);
    group->members.emplace(key, std::pair{identifier, std::move(receive)});
    return Membership{group, key};
  }

  // Once this returns nothing more reaches the member's receiver.
  void leave(std::optional<std::int64_t> timeToLive, const Membership& membership) {
    std::uint64_t readerKey = 0;
    {
      MutexLock lock(mutex_);
      MutexLock members(membership.group->mutex);
      membership.group->members.erase(membership.key);
      auto it = groups_.find(timeToLive);
      if (membership.group->members.empty() && it != groups_.end() && it->second == membership.group) {
        readerKey = membership.group->readerKey;
        groups_.erase(it);
      }
    }
    // Outside the locks: the reader takes a group's lock under its own.
    if (readerKey != 0) EchoReader::shared().remove(readerKey);
  }

 private:
  static Result<std::shared_ptr<Group>> open(std::optional<std::int64_t> timeToLive) {
    auto group = std::make_shared<Group>();
    group->socket.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!group->socket.valid()) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
    if (const int result = passOnlyEchoReplies(group->socket.get()); result != 0) {
      return EchoSocketError{EchoSocketError::Kind::option, result, errno};
    }
    if (timeToLive) {
      const int ttl = static_cast<int>(*timeToLive);
      const int result = ::setsockopt(group->socket.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
      if (result != 0) return EchoSocketError{EchoSocketError::Kind::option, result, errno};
    }
    // The reader holds the group: its socket stays open until the reader
    // has let go of it.
    group->readerKey = EchoReader::shared().add(
        {group->socket.get(), false, [group](std::vector<std::uint8_t> datagram, Deliveries& out) {
           const auto identifier = echoIdentifier(datagram);
           if (!identifier) return;
           MutexLock lock(group->mutex);
           for (const auto& [key, member] : group->members) {
             if (member.first == *identifier) out.emplace_back(member.second, datagram);
           }
         }});
    if (group->readerKey == 0) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
    return group;
  }

  Mutex mutex_;
  std::uint64_t lastKey_ VESSORA_GUARDED_BY(mutex_) = 0;
  std::map<std::optional<std::int64_t>, std::shared_ptr<Group>> groups_ VESSORA_GUARDED_BY(mutex_);
};

class IcmpEchoSocket final : public EchoSocket {
 public:
  // `socket` stays open while `owner` lives; `release` ends the delivery.
  IcmpEchoSocket(int socket, std::shared_ptr<const void> owner, std::uint16_t identifier,
                 std::function<void()> release)
      : socket_(socket), owner_(std::move(owner)), identifier_(identifier), release_(std::move(release)) {}
  ~IcmpEchoSocket() override { close(); }

  SendResult send(std::span<const std::uint8_t> message, const sockaddr_in& destination,
                  dispatch::Duration timeout) override {
    // The socket may be shared: the wait is this call's own, not an option
    // set on the socket for everyone.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Linux has no per-socket SIGPIPE switch; the flag does that job per call.
      const ssize_t sent = ::sendto(socket_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
      if (sent == static_cast<ssize_t>(message.size())) return SendResult::success;
      if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return SendResult::error;
      if (attempt > 0) break;
      pollfd writable{socket_, POLLOUT, 0};
      if (::poll(&writable, 1, static_cast<int>(millis)) <= 0) break;
    }
    return SendResult::timeout;
  }

  std::uint16_t identifier() const override { return identifier_; }

  void close() override {
    MutexLock lock(closeMutex_);
    if (!release_) return;
    release_();
    release_ = nullptr;
  }

 private:
  int socket_;
  std::shared_ptr<const void> owner_;
  std::uint16_t identifier_;
  Mutex closeMutex_;
  std::function<void()> release_ VESSORA_GUARDED_BY(closeMutex_);
};

}  // namespace

namespace {

Result<std::shared_ptr<EchoSocket>> joinSharedRawSocket(const EchoSocketOptions& options, DatagramReceiver receive) {
  auto membership = SharedRawSockets::shared().join(options.timeToLive, options.identifier, std::move(receive));
  if (!membership) return membership.error();
  const int shared = membership->group->socket.get();
  return std::shared_ptr<EchoSocket>(std::make_shared<IcmpEchoSocket>(
      shared, membership->group, options.identifier, [timeToLive = options.timeToLive, membership = *membership] {
        SharedRawSockets::shared().leave(timeToLive, membership);
      }));
}

}  // namespace

// A datagram socket that a batch lends to one pinger at a time: the reader
// hands what it reads to the current borrower, and to no one between two.
struct LentEchoSocket {
  std::shared_ptr<Descriptor> descriptor;
  std::uint16_t identifier = 0;
  std::optional<std::int64_t> timeToLive;
  std::uint64_t readerKey = 0;
  Mutex mutex;
  DatagramReceiver receive VESSORA_GUARDED_BY(mutex);
};

struct IcmpEchoSocketBatch::Pool {
  Mutex mutex;
  std::vector<std::shared_ptr<LentEchoSocket>> idle VESSORA_GUARDED_BY(mutex);

  ~Pool() {
    for (const auto& socket : idle) EchoReader::shared().remove(socket->readerKey);
  }

  std::shared_ptr<LentEchoSocket> take(const std::optional<std::int64_t>& timeToLive) {
    MutexLock lock(mutex);
    const auto it = std::find_if(idle.begin(), idle.end(), [&](const auto& s) { return s->timeToLive == timeToLive; });
    if (it == idle.end()) return nullptr;
    auto socket = std::move(*it);
    idle.erase(it);
    return socket;
  }

  void giveBack(std::shared_ptr<LentEchoSocket> socket) {
    MutexLock lock(mutex);
    idle.push_back(std::move(socket));
  }
};

namespace {

// `socket` to `receive` until the pinger closes it, then back to `pool`, or
// closed when the pool is gone.
std::shared_ptr<EchoSocket> lend(std::shared_ptr<LentEchoSocket> socket, DatagramReceiver receive,
                                 std::weak_ptr<IcmpEchoSocketBatch::Pool> pool) {
  {
    MutexLock lock(socket->mutex);
    socket->receive = std::move(receive);
  }
  const int fd = socket->descriptor->get();
  const std::uint16_t identifier = socket->identifier;
  return std::make_shared<IcmpEchoSocket>(fd, socket, identifier, [socket, pool = std::move(pool)] {
    {
      MutexLock lock(socket->mutex);
      socket->receive = nullptr;
    }
    if (auto owner = pool.lock()) return owner->giveBack(socket);
    EchoReader::shared().remove(socket->readerKey);
  });
}

// A fresh datagram socket bound to a free identifier of the kernel's
// choice, with the time to live asked for; none with the system's reason.
// `refused` is set when the system refuses a datagram socket.
Result<std::shared_ptr<LentEchoSocket>> makeDatagramSocket(const EchoSocketOptions& options, bool& refused) {
  auto socket = std::make_shared<LentEchoSocket>();
  socket->descriptor = std::make_shared<Descriptor>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  const Descriptor& descriptor = *socket->descriptor;
  if (!descriptor.valid() && (errno == EACCES || errno == EPERM)) refused = true;
  if (!descriptor.valid()) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(descriptor.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
  }
  if (options.timeToLive) {
    const int ttl = static_cast<int>(*options.timeToLive);
    const int result = ::setsockopt(descriptor.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (result != 0) return EchoSocketError{EchoSocketError::Kind::option, result, errno};
  }
  socket->identifier = ntohs(local.sin_port);
  socket->timeToLive = options.timeToLive;
  // The reader holds the socket's state, not the other way round.
  std::weak_ptr<LentEchoSocket> weak = socket;
  socket->readerKey = EchoReader::shared().add(
      {descriptor.get(), true, [weak](std::vector<std::uint8_t> datagram, Deliveries& out) {
         const auto lent = weak.lock();
         if (!lent) return;
         MutexLock lock(lent->mutex);
         if (lent->receive) out.emplace_back(lent->receive, std::move(datagram));
       }});
  if (socket->readerKey == 0) return EchoSocketError{EchoSocketError::Kind::create, -1, errno};
  return socket;
}

}  // namespace

Result<std::shared_ptr<EchoSocket>> openIcmpEchoSocket(const EchoSocketOptions& options, DatagramReceiver receive) {
  bool refused = false;
  auto made = makeDatagramSocket(options, refused);
  if (refused) return joinSharedRawSocket(options, std::move(receive));
  if (!made) return made.error();
  // Lent from no pool: closed with its pinger's close.
  return lend(std::move(made).value(), std::move(receive), {});
}

IcmpEchoSocketBatch::IcmpEchoSocketBatch() : pool_(std::make_shared<Pool>()) {}

Result<std::shared_ptr<EchoSocket>> IcmpEchoSocketBatch::open(const EchoSocketOptions& options,
                                                              DatagramReceiver receive) {
  if (datagramRefused_) return joinSharedRawSocket(options, std::move(receive));
  if (auto idle = pool_->take(options.timeToLive)) return lend(std::move(idle), std::move(receive), pool_);
  bool refused = false;
  auto made = makeDatagramSocket(options, refused);
  if (refused) {
    datagramRefused_ = true;
    return joinSharedRawSocket(options, std::move(receive));
  }
  if (!made) return made.error();
  return lend(std::move(made).value(), std::move(receive), pool_);
}

}  // namespace vessora::net
