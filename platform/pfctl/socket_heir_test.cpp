#include "platform/pfctl/socket_heir.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/descriptor.h"
#include "testing/eventually.h"

namespace vessora::pf {
namespace {

using namespace std::chrono_literals;

// A bound netlink socket of the routing family, which needs no privilege,
// and the port the kernel gave it.
struct BoundSocket {
  Descriptor socket;
  std::uint32_t port = 0;
};

BoundSocket boundSocket() {
  BoundSocket bound{Descriptor(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))};
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  if (::bind(bound.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return bound;
  socklen_t length = sizeof address;
  if (::getsockname(bound.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    bound.port = address.nl_pid;
  }
  return bound;
}

// Whether a netlink socket with this port is open anywhere in the network
// namespace, by the kernel's own list.
bool portOpen(std::uint32_t port) {
  std::ifstream sockets("/proc/net/netlink");
  std::string line;
  std::getline(sockets, line);  // the column names
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string socket;
    int protocol = 0;
    std::uint32_t owner = 0;
    if (fields >> socket >> protocol >> owner && protocol == NETLINK_ROUTE && owner == port) return true;
  }
  return false;
}

// Whether the pipe's read end sees its end within the limit: no other
// process holds its write end any more.
bool endsWithin(int readEnd, std::chrono::milliseconds limit) {
  pollfd ready{readEnd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte;
  return ::read(readEnd, &byte, 1) == 0;
}

TEST(SocketHeir, HoldsTheNetlinkSocketsAloneUntilLetGo) {
  // Stands for the output pipe the tool's caller reads to its end, open as
  // the heir is made.
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  Descriptor outputRead(output[0]);
  SocketHeir heir = SocketHeir::standBy();
  ASSERT_TRUE(heir.exists());
  // Opened once the heir stands by, as the filter library's are.
  BoundSocket bound = boundSocket();
  ASSERT_NE(bound.port, 0u);
  ASSERT_TRUE(heir.adopt());
  bound.socket.reset();
  ::close(output[1]);
  EXPECT_TRUE(endsWithin(outputRead.get(), 10s)) << "the heir kept a descriptor that is not a netlink socket";
  EXPECT_TRUE(portOpen(bound.port)) << "the socket closed with our copy";
  heir.letGo();
  EXPECT_TRUE(vessora::testing::eventually([&] { return !portOpen(bound.port); }, 10s, 5ms))
      << "the heir did not let go";
  EXPECT_EQ(::waitpid(heir.pid(), nullptr, 0), heir.pid());
}

TEST(SocketHeir, NoneTakesNothing) { EXPECT_FALSE(SocketHeir().adopt()); }

}  // namespace
}  // namespace vessora::pf
