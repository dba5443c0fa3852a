#include <csignal>
#include <cstdio>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"

int main() {
  using namespace vessora::dispatch;
  stopMainRunLoopOnSignals({SIGINT, SIGTERM});
  std::puts("VessoraVPN is running");
  std::fflush(stdout);
  MainRunLoop::run();
  return 0;
}
