#pragma once

#include "platform/base/descriptor.h"

namespace vessora::pf {

// A process of its own that inherits this one's netlink sockets and closes
// them once this one has closed its copies. The kernel's last close of a
// netfilter socket after a filter change waits for the change's old rules
// to be freed, a grace period of tens of milliseconds; held by the heir,
// that wait is no longer part of this tool's run, which its caller waits
// for in turn. The heir keeps nothing else: not the output pipes its caller
// reads to their end, not the filter lock.
class SocketHeir {
 public:
  // No heir: the sockets close here, as they always would.
  SocketHeir() = default;
  // Passes the sockets open now to a new heir; none when it cannot be made.
  static SocketHeir forNetlinkSockets();

  bool exists() const { return release_.valid(); }

 private:
  explicit SocketHeir(int release) : release_(release) {}
  // The heir ends when this pipe's write end closes, as this goes: let go
  // only once this process has closed its own sockets, or the last close,
  // and its wait, would be ours again.
  Descriptor release_;
};

}  // namespace vessora::pf
