#include "platform/net/default_route.h"

#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/descriptor.h"
#include "testing/private_network.h"

namespace vessora::net {
namespace {

// The routing table is read through /proc/net, which shows the namespace of
// the process rather than of the calling thread, so the check runs in a
// child process of its own that moves into a network namespace of its own.
// The child's exit status is the number of the first step that failed.
int defaultRouteSteps() {
  if (!testing::bringLoopbackUp()) return 3;
  // The loopback's own routes are not default routes.
  if (readDefaultRouteInterface() != std::nullopt) return 4;

  if (!testing::changeLoopbackDefaultRoute(SIOCADDRT)) return 5;
  if (readDefaultRouteInterface() != "lo") return 6;
  return 0;
}

TEST(DefaultRouteTest, NamesTheInterfaceOfTheDefaultRouteOnlyWhenThereIsOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_EQ(testing::inPrivateNetworkProcess(defaultRouteSteps), 0) << "the step that failed";
}

}  // namespace
}  // namespace vessora::net
