#pragma once

#include <cstddef>

#include "platform/ipc/wire.h"

namespace vessora::ipc {

// How much one peer may make the other side hold, in one place. Both ends
// of a connection apply them (the application's side too: a helper answers
// its few calls at once and its console calls are answered at once). A daemon
// serves every admitted process on shared worker threads; without these a
// peer that sends calls and never reads the replies grows the daemon's
// memory without bound and parks its workers. Nothing here ever blocks: a
// reply is written as far as the socket takes it at once and the rest
// waits in the connection's own queue, which its reader thread drains.
struct Limits {
  // Bytes of frames waiting for a peer that does not read. The application
  // reads continuously, so this is only reached by a peer that stopped; past
  // it the link is dropped. Two frames of the largest size.
  std::size_t maxQueuedBytes = 2 * kMaxFrameSize;
  // Messages read from the peer and not yet handled, a call counting until
  // its reply (or failure) is sent. The application has a few calls out at a
  // time; past this bound the link is dropped (not the call refused: a
  // refusal would need the very writes the peer is not reading).
  std::size_t maxUnansweredMessages = 64;
  // Bytes of the peer's frames read and not yet handled on the connection's
  // queue; past it the link is dropped. Two frames of the largest size.
  std::size_t maxUnhandledBytes = 2 * kMaxFrameSize;
  // Listener side: connections one user may hold at once; past it a new one
  // is closed at accept. The application holds one per helper; the slack
  // covers restarts while old links wind down. Root counts like any user.
  std::size_t maxConnectionsPerUser = 8;
  // So one user makes a daemon hold at most about
  // 8 × (2 + 2) MiB = 32 MiB besides the kernel's socket buffers.
};

}  // namespace vessora::ipc
