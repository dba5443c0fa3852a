#include "platform/ipc/peer.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/base/descriptor.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace vessora::ipc {

namespace {

// A program's environment is bounded by the kernel's argument limits; past
// this much the peer is refused rather than read for ever.
constexpr std::size_t kMaxEnvironmentBytes = 4 << 20;

std::vector<gid_t> supplementaryGroups(int socket) {
  std::vector<gid_t> groups(32);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t length = socklen_t(groups.size() * sizeof(gid_t));
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE) break;
    groups.resize(length / sizeof(gid_t) + 1);
  }
  return {};
}

// The real uid in /proc/<pid>/status, read through `folder`.
std::optional<uid_t> statusUid(int folder) {
  Descriptor file(::openat(folder, "status", O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text(4096, '\0');
  ssize_t n = ::read(file.get(), text.data(), text.size());
  if (n <= 0) return std::nullopt;
  text.resize(std::size_t(n));
  auto at = text.find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  return uid_t(std::strtoul(text.c_str() + at + 5, nullptr, 10));
}

// A pidfd for the peer: the kernel's own where it offers one (it names the
// process that connected, whatever happened to its pid since), else one
// opened by pid.
Descriptor peerPidfd(int socket) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) return Descriptor(pidfd);
  return Descriptor(-1);
}

bool isAlive(int pidfd) {
  pollfd watch{pidfd, POLLIN, 0};
  // A pidfd polls readable once its process has ended.
  return ::poll(&watch, 1, 0) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the environment block asks the dynamic loader to load code of the
// caller's choosing; unreadable counts as yes.
bool asksForPreload(int folder) {
  Descriptor file(::openat(folder, "environ", O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return true;
  std::string environment;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    if (n == 0) break;
    environment.append(buffer, std::size_t(n));
    if (environment.size() > kMaxEnvironmentBytes) return true;
  }
  std::string_view rest = environment;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    for (std::string_view name : {"LD_PRELOAD=", "LD_AUDIT=", "LD_LIBRARY_PATH="}) {
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name) return true;
    }
  }
  return false;
}

}  // namespace

std::string describe(PeerRefusal refusal) {
  switch (refusal) {
    case PeerRefusal::unknown:
      return "peer credentials unavailable";
    case PeerRefusal::user:
      return "user not admitted";
    case PeerRefusal::gone:
      return "peer process gone";
    case PeerRefusal::mountNamespace:
      return "peer in another mount namespace";
    case PeerRefusal::executable:
      return "peer runs another program";
    case PeerRefusal::preloadedCode:
      return "peer environment preloads code";
  }
  return "peer refused";
}

std::optional<PeerCredentials> peerCredentials(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
    return std::nullopt;
  }
  PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid, supplementaryGroups(socket), {}};
  std::error_code error;
  // A program replaced or deleted since it started reads as "... (deleted)".
  auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(credentials.pid) + "/exe", error);
  if (!error) peer.executable = executable;
  return peer;
}

bool PeerRequirement::admitsUser(const PeerCredentials& peer) const {
  if (peer.uid == 0) return true;
  if (std::find(users.begin(), users.end(), peer.uid) != users.end()) return true;
  auto member = [&](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
  return member(peer.gid) || std::any_of(peer.groups.begin(), peer.groups.end(), member);
}

Result<PeerCredentials> admitPeer(int socket, const PeerRequirement& requirement) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
    return PeerRefusal::unknown;
  }
  PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid, supplementaryGroups(socket), {}};
  if (!requirement.admitsUser(peer)) return PeerRefusal::user;

  // The process is pinned before anything is read about it.
  Descriptor pidfd = peerPidfd(socket);
  const bool kernelPidfd = pidfd.valid();
  if (!kernelPidfd) {
    int opened = int(::syscall(SYS_pidfd_open, peer.pid, 0));
    if (opened < 0) return PeerRefusal::gone;
    pidfd.reset(opened);
  }
  const std::string folderPath = "/proc/" + std::to_string(peer.pid);
  Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Alive after the folder was opened: the folder is that process's, and
  // reads through it stay that process's even if the pid is reused later.
  if (!folder.valid() || !isAlive(pidfd.get())) return PeerRefusal::gone;
  // A pid the kernel did not vouch for must at least still run as the user
  // that connected.
  if (!kernelPidfd && statusUid(folder.get()) != peer.uid) return PeerRefusal::gone;

  char target[4096];
  ssize_t n = ::readlinkat(folder.get(), "exe", target, sizeof target - 1);
  if (n > 0) peer.executable = std::string(target, std::size_t(n));

  if (!requirement.executables.empty()) {
    // The peer's program and libraries are what its mount namespace shows.
    // A hardened service runs in a namespace of its own, so the peer's may
    // differ from ours; but it must be one root made (owned by our user
    // namespace): a user can make one only inside a user namespace of their
    // own, and show anything there at the installed paths.
    const Descriptor namespaceFd(::openat(folder.get(), "ns/mnt", O_RDONLY | O_CLOEXEC));
    if (!namespaceFd.valid()) return PeerRefusal::gone;
    struct stat ours{}, theirs{};
    const bool sameAsOurs = ::stat("/proc/self/ns/mnt", &ours) == 0 &&
                            ::fstat(namespaceFd.get(), &theirs) == 0 && sameFile(ours, theirs);
    if (!sameAsOurs) {
      const Descriptor owner(::ioctl(namespaceFd.get(), NS_GET_USERNS));
      struct stat ourUsers{}, theirUsers{};
      if (!owner.valid() || ::fstat(owner.get(), &theirUsers) != 0 || ::stat("/proc/self/ns/user", &ourUsers) != 0 ||
          !sameFile(ourUsers, theirUsers)) {
        return PeerRefusal::mountNamespace;
      }
    }

    struct stat program{};
    if (::fstatat(folder.get(), "exe", &program, 0) != 0) return PeerRefusal::executable;
    const bool installed =
        std::any_of(requirement.executables.begin(), requirement.executables.end(), [&](const auto& allowed) {
          struct stat candidate{};
          return ::stat(allowed.c_str(), &candidate) == 0 && sameFile(candidate, program);
        });
    if (!installed) return PeerRefusal::executable;
    if (asksForPreload(folder.get())) return PeerRefusal::preloadedCode;
  }
  // Everything above was read from the process that is still the peer.
  if (!isAlive(pidfd.get())) return PeerRefusal::gone;
  return peer;
}

}  // namespace vessora::ipc
