#include "platform/dispatch/thread_check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

void assertMainQueue(const char* function, const char* file, int line) {
  if (isMainThread()) return;
  std::fprintf(stderr, "%s:%d: %s is for the main queue only and was called on another thread\n", file, line,
               function);
  std::abort();
}

}  // namespace vessora::dispatch
