// A process that starts the crash reporter and then dies the way its first
// argument says, for the crash capture tests:
//   crash_test_program <cache folder> <DSN> abort|fault|overflow|chained|closed
// "chained" and "closed" first install a SIGSEGV handler of their own that
// exits with status 42, as a sanitizer's would end the process.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/telemetry/crash_reporter.h"

// The sanitizer's own handlers would end the process with a report and an
// exit status; the tests want to see the signal arrive as the default
// disposition meets it.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}
extern "C" const char* __tsan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}

namespace {

volatile std::uintptr_t gUnmapped = 8;
volatile int gDepthLimit = 0;

int descend(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (gDepthLimit != 0 && depth >= gDepthLimit) return frame[0];
  return descend(depth + 1) + frame[0];
}

void installOwnHandler() {
  struct sigaction action {};
  action.sa_handler = [](int) { ::_exit(42); };
  ::sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string_view how = argv[3];
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (how == "chained" || how == "closed") installOwnHandler();
  const bool started = vessora::telemetry::CrashReporter::start([&](vessora::telemetry::CrashReporterOptions& options) {
    options.dsn = argv[2];
    options.environment = "staging";
    options.release = "2.1 (77)";
    options.cacheFolder = argv[1];
  });
  if (!started) return 3;
  if (how == "closed") vessora::telemetry::CrashReporter::close();

  if (how == "abort") std::abort();
  if (how == "overflow") {
    // ThreadSanitizer keeps a call stack of its own beside the thread's,
    // which can fill up first; on a small stack the thread's own overflows.
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_STACK, &stack);
    return descend(0);
  }
  *reinterpret_cast<volatile int*>(gUnmapped) = 1;
  return 4;
}
