#include "platform/ipc/peer.h"

#include <sys/socket.h>

#include <algorithm>
#include <string>

namespace vessora::ipc {

std::optional<PeerCredentials> peerCredentials(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
    return std::nullopt;
  }
  PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid, {}};
  std::error_code error;
  // A program replaced or deleted since it started reads as "... (deleted)"
  // and so matches no admitted path.
  auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(credentials.pid) + "/exe", error);
  if (!error) peer.executable = executable;
  return peer;
}

bool PeerRequirement::admits(const PeerCredentials& peer) const {
  if (uid && peer.uid != *uid) return false;
  if (executables.empty()) return true;
  if (peer.executable.empty()) return false;
  return std::any_of(executables.begin(), executables.end(), [&](const std::filesystem::path& allowed) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(allowed, error);
    return !error && canonical == peer.executable;
  });
}

}  // namespace vessora::ipc
