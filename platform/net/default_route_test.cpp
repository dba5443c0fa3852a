#include "platform/net/default_route.h"

#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/descriptor.h"

namespace vessora::net {
namespace {

// The routing table is read through /proc/net, which shows the namespace of
// the process rather than of the calling thread, so the check runs in a
// child process of its own that moves into a network namespace of its own.
// The child's exit status is the number of the first step that failed.
int inPrivateNetworkProcess() {
  if (::unshare(CLONE_NEWNET) != 0) return 1;
  Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0) return 2;
  request.ifr_flags |= IFF_UP;
  if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) != 0) return 3;
  // The loopback's own routes are not default routes.
  if (readDefaultRouteInterface() != std::nullopt) return 4;

  rtentry route{};
  for (sockaddr* address : {&route.rt_dst, &route.rt_genmask}) {
    reinterpret_cast<sockaddr_in*>(address)->sin_family = AF_INET;
  }
  char device[] = "lo";
  route.rt_dev = device;
  route.rt_flags = RTF_UP;
  if (::ioctl(socket.get(), SIOCADDRT, &route) != 0) return 5;
  if (readDefaultRouteInterface() != "lo") return 6;
  return 0;
}

TEST(DefaultRouteTest, NamesTheInterfaceOfTheDefaultRouteOnlyWhenThereIsOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(inPrivateNetworkProcess());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

}  // namespace
}  // namespace vessora::net
