#pragma once

#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/descriptor.h"

namespace vessora::testing {

// Brings up the loopback of the caller's network namespace.
inline bool bringLoopbackUp() {
  Descriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags |= IFF_UP;
  return ::ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
}

// Adds (SIOCADDRT) or deletes (SIOCDELRT) a default route through the
// loopback of the caller's network namespace.
inline bool changeLoopbackDefaultRoute(unsigned long request) {
  Descriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  rtentry route{};
  for (sockaddr* address : {&route.rt_dst, &route.rt_genmask}) {
    reinterpret_cast<sockaddr_in*>(address)->sin_family = AF_INET;
  }
  char device[] = "lo";
  route.rt_dev = device;
  route.rt_flags = RTF_UP;
  return ::ioctl(control.get(), request, &route) == 0;
}

// Runs `steps` in a child process that moves into a network namespace of its
// own first, so the machine's interfaces and routes stay as they are, and
// /proc/net shows the namespace. The child's exit status comes back: 0, or
// the number of the step that failed (100: no namespace); -1 when it did not
// end by itself. Needs root.
template <typename Steps>
int inPrivateNetworkProcess(Steps steps) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? steps() : 100);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace vessora::testing
