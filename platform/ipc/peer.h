#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace vessora::ipc {

// Who is on the other end of a Unix-domain socket, as the kernel reports it
// at connect time.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // Supplementary groups of the peer at connect time.
  std::vector<gid_t> groups;
  // The running program of `pid`; empty when it cannot be read.
  std::filesystem::path executable;
};

// The kernel's account of the peer (no check of it).
std::optional<PeerCredentials> peerCredentials(int socket);

// Which peers a listener admits, in two gates.
//
// First the user, from the credentials the kernel recorded at connect time:
// root is always admitted, then the listed users and the members (primary or
// supplementary group at connect time) of the listed groups; with both lists
// empty only root is. On Linux code running as an admitted user can always
// act as the application (preload code into it, trace it), so this gate is
// the trust boundary.
//
// Then, when `executables` is not empty, the program: the peer process is
// pinned by a pidfd taken once (SO_PEERPIDFD, else pidfd_open of the
// credentials' pid checked against them), and everything read about it comes
// from its /proc folder opened through that pid, with a liveness check of the
// pidfd after the reads, so a pid reused in between cannot pass. The peer
// must share the listener's mount namespace, run one of `executables`
// (compared by device and inode, so a copy or a file bound over the path in
// another namespace does not match) and have no loader variable that injects
// code (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH) in its environment. These
// checks cannot tell a process that connected and then ran the real program
// (keeping the socket in a forked child) from the real thing, nor see an
// environment the process rewrote after loading: that is why the user gate
// comes first and is the boundary.
struct PeerRequirement {
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  std::vector<std::filesystem::path> executables;

  bool admitsUser(const PeerCredentials& peer) const;
};

enum class PeerRefusal {
  // No credentials: not a Unix-domain peer, or it went away.
  unknown,
  user,
  // The peer process ended, or its pid no longer names it.
  gone,
  mountNamespace,
  executable,
  preloadedCode,
};
std::string describe(PeerRefusal refusal);

// The peer of `socket` when `requirement` admits it, else why not.
Result<PeerCredentials> admitPeer(int socket, const PeerRequirement& requirement);

}  // namespace vessora::ipc
