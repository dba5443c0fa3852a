#include "platform/net/network_change_monitor.h"
#include "testing/private_network.h"

#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace vessora::net {
namespace {

// Waits up to `milliseconds` for the monitor to write to `pipe`.
bool monitorTold(int pipe, int milliseconds = 2000) {
  pollfd watched{pipe, POLLIN, 0};
  if (::poll(&watched, 1, milliseconds) != 1) return false;
  char byte = 0;
  return ::read(pipe, &byte, 1) == 1;
}

// In a network namespace of its own, so the machine's interfaces stay as
// they are; the exit status is the number of the first step that failed.
int watchSteps() {
  int pipe[2];
  if (::pipe(pipe) != 0) return 2;
  auto monitor = NetworkChangeMonitor::start([&] { [[maybe_unused]] auto n = ::write(pipe[1], "x", 1); });
  if (!monitor) return 3;
  if (monitorTold(pipe[0], 300)) return 4;  // nothing happened yet

  // Bringing the loopback up gives it its address and routes.
  if (!testing::bringLoopbackUp()) return 6;
  if (!monitorTold(pipe[0])) return 7;
  while (monitorTold(pipe[0], 200)) {
  }

  if (!testing::changeLoopbackDefaultRoute(SIOCADDRT)) return 8;
  if (!monitorTold(pipe[0])) return 9;
  while (monitorTold(pipe[0], 200)) {
  }

  // Taking the route away again gains nothing.
  if (!testing::changeLoopbackDefaultRoute(SIOCDELRT)) return 10;
  if (monitorTold(pipe[0], 300)) return 11;
  monitor.reset();
  return 0;
}

TEST(NetworkChangeMonitorTest, CallsWhenAnAddressOrARouteIsGainedAndNotWhenOneGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_EQ(testing::inPrivateNetworkProcess(watchSteps), 0) << "the step that failed";
}

}  // namespace
}  // namespace vessora::net
