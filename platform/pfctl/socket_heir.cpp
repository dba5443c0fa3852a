#include "platform/pfctl/socket_heir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace vessora::pf {

namespace {

std::vector<int> netlinkDescriptors() {
  std::vector<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return found;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder)) continue;
    int domain = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_NETLINK) {
      found.push_back(static_cast<int>(fd));
    }
  }
  ::closedir(folder);
  return found;
}

// Closes every descriptor but those in `kept` (ascending). Only calls that
// are safe between fork and exit in a process that had threads.
void closeAllBut(const std::vector<int>& kept) {
  unsigned int from = 0;
  for (const int fd : kept) {
    if (static_cast<unsigned int>(fd) > from) ::close_range(from, static_cast<unsigned int>(fd) - 1, 0);
    from = static_cast<unsigned int>(fd) + 1;
  }
  ::close_range(from, UINT_MAX, 0);
}

}  // namespace

SocketHeir SocketHeir::forNetlinkSockets() {
  std::vector<int> kept = netlinkDescriptors();
  if (kept.empty()) return {};
  int release[2];
  if (::pipe2(release, O_CLOEXEC) != 0) return {};
  kept.push_back(release[0]);
  std::sort(kept.begin(), kept.end());
  // Forked twice: the heir belongs to no one who waits for it, so even a
  // caller that lives on is left no child to reap.
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0) {
      closeAllBut(kept);
      char byte;
      while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::_exit(0);
  }
  ::close(release[0]);
  if (middle < 0) {
    ::close(release[1]);
    return {};
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return SocketHeir(release[1]);
}

}  // namespace vessora::pf
