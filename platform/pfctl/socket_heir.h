#pragma once

#include <sys/types.h>

#include "platform/base/descriptor.h"

namespace vessora::pf {

// A process of its own that takes over this one's netlink sockets and closes
// them once this one lets it go. The kernel's last close of a netfilter
// socket after a filter change waits for the change's old rules to be
// freed, a grace period of tens of milliseconds; held by the heir, that wait
// is no longer part of this tool's run, which its caller waits for in turn.
// The heir keeps nothing else: not the output pipes its caller reads to
// their end, not the filter lock.
class SocketHeir {
 public:
  // No heir: the sockets close here, as they always would.
  SocketHeir() = default;
  // Forks the heir now; none when it cannot be made. Made before the
  // process has grown (the filter library loaded, the heap faulted in), the
  // fork copies a few page tables instead of all of those, and the pages
  // this process writes afterwards are its own rather than shared copies to
  // be broken one fault at a time. The heir is this process's child and
  // nothing waits for it to start or end: a program that ends after its
  // command leaves it to whoever reaps orphans; one that lives on reaps it
  // once it has let it go.
  static SocketHeir standBy();

  bool exists() const { return link_.valid(); }
  // Hands the heir every netlink socket open now. It holds them until it is
  // let go, so this process's own close of them is never the last one.
  // False when there is no heir or it did not take them.
  bool adopt() const;
  // The heir closes what it holds and ends; so does dropping this object,
  // and this process's end.
  void letGo() { link_.reset(); }
  pid_t pid() const { return pid_; }

 private:
  SocketHeir(int link, pid_t pid) : link_(link), pid_(pid) {}
  Descriptor link_;
  pid_t pid_ = -1;
};

}  // namespace vessora::pf
