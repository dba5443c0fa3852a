/*
 * Forks a child process that holds copies of this process's netlink sockets, so that the last
 * close of each happens there. `standBy` makes a socket pair and the child, and `adopt` later
 * passes the descriptors over that link. The child leaves as soon as its end of the link reports
 * end of file. `adopt` therefore has to run while the netlink sockets are open here, before this
 * process closes its own copies.
 */
#include "platform/pfctl/socket_heir.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vessora::pf {

namespace {

// How many descriptors one message to the heir carries.
constexpr std::size_t kPerMessage = 16;

// The names "." and ".." fail the number check, and the descriptor that reads the folder itself is
// skipped. An empty list makes `adopt` send nothing and return true.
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

// The heir's whole life: it keeps whatever sockets come over the link until
// the link closes, then ends, and its end closes them.
[[noreturn]] void inherit(int link) {
  // The forked child also has a copy of the parent's end of the link. Left open, it would keep the
  // link alive and `recvmsg` would never report the end. The guard keeps `link - 1` from wrapping
  // round when the link is descriptor 0.
  if (link > 0) ::close_range(0, static_cast<unsigned int>(link) - 1, 0);
  ::close_range(static_cast<unsigned int>(link) + 1, UINT_MAX, 0);
  for (;;) {
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPerMessage)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Receiving the message already installs the descriptors in this process, so the control data
    // needs no reading.
    const ssize_t got = ::recvmsg(link, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    // Each message carries one byte, so zero means the other end has closed. `_exit` skips the
    // exit handlers and output buffers copied from the parent.
    if (got <= 0) ::_exit(0);
  }
}

}  // namespace

SocketHeir SocketHeir::standBy() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) inherit(ends[1]);
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return {};
  }
  return SocketHeir(ends[0], pid);
}

bool SocketHeir::adopt() const {
  if (!exists()) return false;
  const std::vector<int> sockets = netlinkDescriptors();
  for (std::size_t from = 0; from < sockets.size(); from += kPerMessage) {
    const std::size_t count = std::min(kPerMessage, sockets.size() - from);
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPerMessage)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // Counts this batch only: 40 sockets go as 16, 16 and 8, and the last message must not present
    // the unused tail as another header.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(header), sockets.data() + from, sizeof(int) * count);
    ssize_t sent = 0;
    do {
      // If the heir has gone, this gives an error instead of a SIGPIPE that would end the process.
      sent = ::sendmsg(link_.get(), &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != 1) return false;
  }
  return true;
}

}  // namespace vessora::pf
