#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vessora::ipc {

// Who is on the other end of a Unix-domain socket, as the kernel reports it
// at connect time.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // The running program of `pid`; empty when it cannot be read.
  std::filesystem::path executable;
};

std::optional<PeerCredentials> peerCredentials(int socket);

// Which peers a side admits. An empty requirement admits everyone.
struct PeerRequirement {
  std::optional<uid_t> uid;
  // The peer must run one of these programs (compared as canonical paths).
  std::vector<std::filesystem::path> executables;

  bool admits(const PeerCredentials& peer) const;
};

}  // namespace vessora::ipc
