#include "platform/dispatch/thread_check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

void assertMainQueue(const char* function, const char* file, int line) {
  // The main thread running a serial queue's work in that queue's place is
  // off the main queue, as the queue's own worker would be.
  if (Queue::main().isCurrent()) return;
  std::fprintf(stderr, "%s:%d: %s is for the main queue only and was called off it\n", file, line,
               function);
  std::abort();
}

}  // namespace vessora::dispatch
