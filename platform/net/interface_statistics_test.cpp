/*
 * Checks the interface readers inside a fresh network namespace, where the interfaces and byte
 * counts are known exactly. Each test body runs on a thread that has left the shared network, so
 * other traffic on the machine cannot disturb the numbers. The counter test reads once before the
 * loopback is up, then raises it, sends one UDP datagram and reads again; that order is what makes
 * the first counts zero.
 */
#include "platform/net/interface_statistics.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/descriptor.h"

namespace vessora::net {
namespace {

// Runs `body` on a thread of its own in a network namespace of its own,
// which holds nothing but a loopback interface and ends with the thread.
void inPrivateNetwork(const std::function<void()>& body) {
  // unshare moves just the calling thread, so the test's main thread stays in its old namespace.
  // The join keeps `body`, captured by reference, alive until the thread is done.
  std::thread([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    body();
  }).join();
}

void bringLoopbackUp() {
  Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  ASSERT_EQ(::ioctl(socket.get(), SIOCGIFFLAGS, &request), 0);
  // The flags were read first so that IFF_UP is added to them instead of replacing them.
  request.ifr_flags |= IFF_UP;
  ASSERT_EQ(::ioctl(socket.get(), SIOCSIFFLAGS, &request), 0);
}

void sendOverLoopback(std::size_t bytes) {
  Descriptor receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel pick a free port; this reads it back into `address`, which
  // the send below uses as its destination.
  ASSERT_EQ(::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  Descriptor sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const std::string payload(bytes, 'x');
  ASSERT_EQ(::sendto(sender.get(), payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
            static_cast<ssize_t>(bytes));
}

class InterfaceStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  }
};

TEST_F(InterfaceStatisticsTest, CountsTheBytesOfEachLinkLevelInterface) {
  inPrivateNetwork([] {
    auto before = readInterfaceStatistics();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].name, "lo");
    EXPECT_EQ(before[0].received, 0u);
    EXPECT_EQ(before[0].sent, 0u);

    bringLoopbackUp();
    sendOverLoopback(1000);
    const auto after = readInterfaceStatistics();
    ASSERT_EQ(after.size(), 1u);
    // The payload with its UDP and IP headers, once each way.
    EXPECT_EQ(after[0].received, 1000u + 8 + 20);
    EXPECT_EQ(after[0].sent, after[0].received);
  });
}

TEST_F(InterfaceStatisticsTest, ListsEveryAddressInItsNumericForm) {
  inPrivateNetwork([] {
    bringLoopbackUp();
    const auto addresses = readInterfaceAddresses();
    // The link-level entry has no numeric form.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), ""), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    EXPECT_EQ(addresses.size(), readInterfaceStatistics().size() + static_cast<std::size_t>(std::count_if(
                                    addresses.begin(), addresses.end(), [](const auto& a) { return !a.empty(); })));
  });
}

}  // namespace
}  // namespace vessora::net
