#include <csignal>
#include <cstdio>

#include "app/launcher_notice.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/system/bundle.h"

int main() {
  using namespace vessora;
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM});
  tellLauncherApplicationStarted(system::Bundle::main()->bundlePath());
  std::puts("VessoraVPN is running");
  std::fflush(stdout);
  dispatch::MainRunLoop::run();
  return 0;
}
