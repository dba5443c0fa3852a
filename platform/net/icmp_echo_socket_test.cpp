// The ICMP socket in a network namespace of its own, where the test may set
// the ping group range: there the unprivileged datagram socket is used, and
// what it hands over must look exactly like what a raw socket delivers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/base/descriptor.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/net/echo_socket.h"
#include "testing/private_network.h"

namespace vessora::net {
namespace {

constexpr std::uint16_t kIdentifier = 0x4242;

std::uint16_t internetChecksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> echoRequest(std::uint16_t identifier, std::uint8_t sequence, std::uint8_t fill) {
  std::vector<std::uint8_t> request = {8, 0, 0, 0, static_cast<std::uint8_t>(identifier >> 8),
                                       static_cast<std::uint8_t>(identifier & 0xFF), 0, sequence};
  for (int i = 0; i < 16; ++i) request.push_back(static_cast<std::uint8_t>(fill + i));
  const auto checksum = internetChecksum(request);
  request[2] = checksum >> 8;
  request[3] = checksum & 0xFF;
  return request;
}

sockaddr_in loopback(std::uint8_t last) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = htonl((127u << 24) | last);
  return destination;
}

// One socket opened in the child's namespace, with what it received.
struct Receiver {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> datagrams;
  std::shared_ptr<EchoSocket> socket;

  bool open(std::uint16_t identifier, IcmpEchoSocketBatch* batch = nullptr) {
    auto receive = [this](std::vector<std::uint8_t> bytes) {
      std::lock_guard lock(mutex);
      datagrams.push_back(std::move(bytes));
    };
    auto opened = batch ? batch->open({identifier, std::nullopt}, receive)
                        : openIcmpEchoSocket({identifier, std::nullopt}, receive);
    if (opened) socket = *opened;
    return socket != nullptr;
  }
  // Sends one request with `fill` and waits for its reply.
  bool echo(std::uint8_t fill, std::size_t expected) {
    const auto request = echoRequest(socket->identifier(), 1, fill);
    return socket->send(request, loopback(1), std::chrono::seconds(1)) == EchoSocket::SendResult::success &&
           dispatch::MainRunLoop::runUntil([&] { return count() >= expected; }, std::chrono::seconds(5));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return datagrams.size();
  }
};

// Enters a network namespace of its own, where the test may set the ping
// group range; the exit code says which step failed.
int enterNamespaceWithDatagramSockets() {
  if (::unshare(CLONE_NEWNET) != 0) return 10;
  if (!testing::bringLoopbackUp()) return 11;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  return 0;
}

int echoThroughDatagramSocket() {
  if (int failed = enterNamespaceWithDatagramSockets()) return failed;
  Receiver receiver;
  if (!receiver.open(kIdentifier)) return 12;
  const auto identifier = receiver.socket->identifier();

  const auto request = echoRequest(identifier, 3, 0xA0);
  const auto destination = loopback(1);
  if (receiver.socket->send(request, destination, std::chrono::seconds(1)) != EchoSocket::SendResult::success) {
    return 14;
  }
  if (!dispatch::MainRunLoop::runUntil([&] { return receiver.count() > 0; }, std::chrono::seconds(5))) return 15;
  receiver.socket->close();

  const auto& datagram = receiver.datagrams.front();
  if (datagram.size() != 20 + request.size() || datagram[0] != 0x45 || datagram[9] != 1) return 16;
  if (std::memcmp(&datagram[12], &destination.sin_addr, 4) != 0) return 17;
  // The datagram socket's header is made by us and names no destination;
  // a raw socket's would name 127.0.0.1.
  if (datagram[16] != 0 || datagram[19] != 0) return 13;
  std::vector<std::uint8_t> reply(datagram.begin() + 20, datagram.end());
  if (reply[0] != 0 || reply[4] != (identifier >> 8) || reply[5] != (identifier & 0xFF) || reply[7] != 3) return 18;
  if (!std::equal(reply.begin() + 8, reply.end(), request.begin() + 8)) return 19;
  if (internetChecksum(reply) != 0) return 20;
  return 0;
}

// Two sockets asking for the same identifier: the kernel would let both
// bind it and hand both replies to one of them.
int twoSocketsHearTheirOwnReplies() {
  if (int failed = enterNamespaceWithDatagramSockets()) return failed;
  Receiver first;
  Receiver second;
  if (!first.open(kIdentifier) || !second.open(kIdentifier)) return 12;

  const auto firstRequest = echoRequest(first.socket->identifier(), 1, 0x10);
  const auto secondRequest = echoRequest(second.socket->identifier(), 1, 0x80);
  if (first.socket->send(firstRequest, loopback(1), std::chrono::seconds(1)) != EchoSocket::SendResult::success ||
      second.socket->send(secondRequest, loopback(2), std::chrono::seconds(1)) != EchoSocket::SendResult::success) {
    return 14;
  }
  if (!dispatch::MainRunLoop::runUntil([&] { return first.count() > 0 && second.count() > 0; },
                                       std::chrono::seconds(5))) {
    return 15;
  }
  first.socket->close();
  second.socket->close();
  if (first.datagrams.size() != 1 || second.datagrams.size() != 1) return 22;
  if (first.datagrams[0][20 + 8] != 0x10 || second.datagrams[0][20 + 8] != 0x80) return 23;
  return 0;
}

// Raw sockets (no ping group admits us): pingers with different
// identifiers each get their own replies, one pinger's reply twice when it
// asked twice, and a pinger that closed leaves the others served.
int rawSocketsHearOnlyTheirOwnIdentifiers() {
  if (::unshare(CLONE_NEWNET) != 0) return 10;
  if (!testing::bringLoopbackUp()) return 11;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0\n";
  Receiver first;
  Receiver second;
  Receiver closed;
  if (!first.open(0x1111) || !second.open(0x2222) || !closed.open(0x3333)) return 12;
  if (first.socket->identifier() != 0x1111 || second.socket->identifier() != 0x2222) return 13;
  closed.socket->close();
  for (auto [receiver, fill] : {std::pair{&first, 0x10}, {&second, 0x80}, {&first, 0x20}}) {
    const auto request = echoRequest(receiver->socket->identifier(), 1, static_cast<std::uint8_t>(fill));
    if (receiver->socket->send(request, loopback(1), std::chrono::seconds(1)) != EchoSocket::SendResult::success) {
      return 14;
    }
  }
  // The closed pinger's identifier is asked for too: nobody may hear it.
  const auto orphan = echoRequest(0x3333, 1, 0x40);
  if (second.socket->send(orphan, loopback(1), std::chrono::seconds(1)) != EchoSocket::SendResult::success) {
    return 14;
  }
  if (!dispatch::MainRunLoop::runUntil([&] { return first.count() >= 2 && second.count() >= 1; },
                                       std::chrono::seconds(5))) {
    return 15;
  }
  // Late strays would show in a short while.
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
  first.socket->close();
  second.socket->close();
  if (first.count() != 2 || second.count() != 1 || closed.count() != 0) return 22;
  const auto fillOf = [](const std::vector<std::uint8_t>& datagram) { return datagram[(datagram[0] & 0x0F) * 4 + 8]; };
  if (fillOf(first.datagrams[0]) + fillOf(first.datagrams[1]) != 0x30 || fillOf(second.datagrams[0]) != 0x80) {
    return 23;
  }
  return 0;
}

// A burst of replies on the shared raw socket, more than one read takes:
// mixed identifiers, the same request twice, replies for a closed socket and
// for nobody. Every open socket gets exactly its own, each once a request.
int rawSocketsSortABurstOfReplies() {
  if (::unshare(CLONE_NEWNET) != 0) return 10;
  if (!testing::bringLoopbackUp()) return 11;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0\n";
  Receiver first;
  Receiver second;
  Receiver closed;
  if (!first.open(0x1111) || !second.open(0x2222) || !closed.open(0x3333)) return 12;
  closed.socket->close();
  constexpr int kRequests = 120;
  const std::uint16_t identifiers[] = {0x1111, 0x2222, 0x3333, 0x4444};
  std::vector<int> firstFills, secondFills;
  for (int i = 0; i < kRequests; ++i) {
    const std::uint16_t identifier = identifiers[i % 4];
    // Every fifth request goes out twice.
    for (int copy = 0; copy < (i % 5 == 0 ? 2 : 1); ++copy) {
      if (identifier == 0x1111) firstFills.push_back(i);
      if (identifier == 0x2222) secondFills.push_back(i);
      const auto request = echoRequest(identifier, 1, static_cast<std::uint8_t>(i));
      if (first.socket->send(request, loopback(1), std::chrono::seconds(1)) != EchoSocket::SendResult::success) {
        return 14;
      }
    }
  }
  if (!dispatch::MainRunLoop::runUntil(
          [&] { return first.count() >= firstFills.size() && second.count() >= secondFills.size(); },
          std::chrono::seconds(5))) {
    return 15;
  }
  // Late strays would show in a short while.
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
  first.socket->close();
  second.socket->close();
  if (first.count() != firstFills.size() || second.count() != secondFills.size() || closed.count() != 0) return 22;
  const auto fillsOf = [](const Receiver& receiver) {
    std::vector<int> fills;
    for (const auto& datagram : receiver.datagrams) fills.push_back(datagram[(datagram[0] & 0x0F) * 4 + 8]);
    std::sort(fills.begin(), fills.end());
    return fills;
  };
  if (fillsOf(first) != firstFills || fillsOf(second) != secondFills) return 23;
  return 0;
}

// A batch remembers that the system refused it a datagram socket: granted
// one later, the batch still takes the raw socket (the identifier it asked
// for), while a socket opened on its own takes the datagram socket (one the
// kernel chose).
int aBatchAsksForADatagramSocketOnce() {
  if (::unshare(CLONE_NEWNET) != 0) return 10;
  if (!testing::bringLoopbackUp()) return 11;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0\n";
  IcmpEchoSocketBatch batch;
  const auto ignore = [](std::vector<std::uint8_t>) {};
  auto refused = batch.open({0x1111, std::nullopt}, ignore);
  if (!refused || (*refused)->identifier() != 0x1111) return 12;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  auto single = openIcmpEchoSocket({0x2222, std::nullopt}, ignore);
  auto batched = batch.open({0x3333, std::nullopt}, ignore);
  if (!single || !batched) return 13;
  if ((*single)->identifier() == 0x2222 || (*batched)->identifier() != 0x3333) return 14;
  // A new batch asks again.
  IcmpEchoSocketBatch next;
  auto granted = next.open({0x4444, std::nullopt}, ignore);
  if (!granted || (*granted)->identifier() == 0x4444) return 15;
  for (auto* socket : {&*refused, &*single, &*batched, &*granted}) (*socket)->close();
  return 0;
}

// A batch's datagram socket, closed by one pinger, goes to the next with its
// identifier; the one before hears nothing more, and two pingers at once
// never share one.
int aBatchLendsAClosedDatagramSocketToTheNextPinger() {
  if (int failed = enterNamespaceWithDatagramSockets()) return failed;
  IcmpEchoSocketBatch batch;
  Receiver first;
  if (!first.open(kIdentifier, &batch) || !first.echo(0x10, 1)) return 12;
  first.socket->close();
  Receiver second;
  Receiver beside;
  if (!second.open(kIdentifier, &batch) || !beside.open(kIdentifier, &batch)) return 13;
  if (second.socket->identifier() != first.socket->identifier()) return 14;
  if (beside.socket->identifier() == second.socket->identifier()) return 15;
  if (!second.echo(0x80, 1)) return 16;
  // Late strays would show in a short while.
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
  second.socket->close();
  beside.socket->close();
  if (first.count() != 1 || second.count() != 1 || beside.count() != 0) return 17;
  if (second.datagrams[0][20 + 8] != 0x80) return 18;
  return 0;
}

// Pings on workers may still open and close sockets while the program
// exits: what they share outlives the exit handlers, which an exit handler
// registered before the first socket runs after.
int socketsStillOpenAfterTheExitHandlers() {
  if (::unshare(CLONE_NEWNET) != 0) return 10;
  if (!testing::bringLoopbackUp()) return 11;
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0\n";
  std::atexit([] {
    IcmpEchoSocketBatch late;
    auto raw = late.open({0x2222, std::nullopt}, [](std::vector<std::uint8_t>) {});
    if (raw) (*raw)->close();
    ::_exit(raw ? 0 : 13);
  });
  IcmpEchoSocketBatch batch;
  auto first = batch.open({0x1111, std::nullopt}, [](std::vector<std::uint8_t>) {});
  if (!first) return 12;
  (*first)->close();
  std::exit(14);
}

void runInChild(int (*step)()) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // bounded even if a step hangs
    ::_exit(step());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step; see the exit codes of the step";
}

TEST(IcmpEchoSocketTest, ADatagramSocketEchoesWithItsOwnIdentifierAndDeliversWholeDatagrams) {
  runInChild(echoThroughDatagramSocket);
}

TEST(IcmpEchoSocketTest, TwoSocketsAskingForOneIdentifierEachGetTheirOwnReply) {
  runInChild(twoSocketsHearTheirOwnReplies);
}

TEST(IcmpEchoSocketTest, RawSocketsHandEachIdentifierOnlyItsOwnReplies) {
  runInChild(rawSocketsHearOnlyTheirOwnIdentifiers);
}

TEST(IcmpEchoSocketTest, RawSocketsHandABurstOfRepliesEachToItsOwnSocketOnce) {
  runInChild(rawSocketsSortABurstOfReplies);
}

TEST(IcmpEchoSocketTest, ABatchAsksTheSystemForADatagramSocketOnce) { runInChild(aBatchAsksForADatagramSocketOnce); }

TEST(IcmpEchoSocketTest, ABatchLendsAClosedDatagramSocketToTheNextPinger) {
  runInChild(aBatchLendsAClosedDatagramSocketToTheNextPinger);
}

TEST(IcmpEchoSocketTest, SocketsStillOpenWhileTheProgramExits) { runInChild(socketsStillOpenAfterTheExitHandlers); }

}  // namespace
}  // namespace vessora::net
