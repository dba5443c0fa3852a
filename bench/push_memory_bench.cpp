// What a hostile push server costs our client in resident memory, and
// whether the client is receiving again afterwards. Each case runs against
// testing/faye/hostile.js: the peak over the process's resident size before
// it, and the resident size once the main queue has been idle a while.
//   build/release/bench/push_memory_bench
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "messaging/push/test/hostile_push_peer.h"
#include "messaging/push/palinor_service.h"
#include "platform/dispatch/main_run_loop.h"

using namespace std::chrono_literals;
using vessora::dispatch::MainRunLoop;

namespace {

// VmRSS or VmHWM of this process, in kB.
long statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Starts a new peak (VmHWM) from the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Case {
  const char* name;
  const char* mode;
  int count;
  std::size_t size;
};

bool run(const Case& c) {
  vessora::testing::HostilePushPeer peer(c.mode, c.count, c.size);
  if (peer.port() == 0) return false;
  vessora::PushSettings settings;
  settings.endpoint = peer.endpoint();
  settings.caFile = vessora::testing::FayePeer::caFile();
  auto service = vessora::PalinorService::make(settings);
  auto state = vessora::PalinorService::State::notReceiving;
  service->stateEmitter().subscribe([&](vessora::PalinorService::State next) {
    state = next;
    return true;
  });
  const auto said = [&](const char* text) {
    const auto lines = peer.program().allLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };

  MainRunLoop::runUntilIdle();
  const long before = statusField("VmRSS");
  resetPeak();
  service->start("bench-token", "bench");
  // The burst is over once the peer has handed it all to the kernel and our
  // client took it, or once the client gave the socket up and came back.
  const bool over = MainRunLoop::runUntil([&] { return said("open 2") || said("flushed"); }, 120s);
  const bool receiving =
      MainRunLoop::runUntil([&] { return state == vessora::PalinorService::State::receving; }, 60s);
  MainRunLoop::runUntil([] { return false; }, 2s);
  const long peak = statusField("VmHWM");
  const long after = statusField("VmRSS");
  std::printf("%-34s before %7.1f MB  peak +%6.1f MB  after +%6.1f MB  burst %s  reconnected %s  receiving %s\n",
              c.name, before / 1024.0, (peak - before) / 1024.0, (after - before) / 1024.0, over ? "done" : "TIMEOUT",
              said("open 2") ? "yes" : "no", receiving ? "yes" : "NO");
  service->stop();
  MainRunLoop::runUntilIdle();
  return receiving;
}

}  // namespace

int main() {
  if (auto reason = vessora::testing::FayePeer::unavailable()) {
    std::fprintf(stderr, "push_memory_bench: %s\n", reason->c_str());
    return 1;
  }
  const std::vector<Case> cases{
      {"40 frames of 8 MiB", "flood", 40, 8u << 20},
      {"200,000 invented channel names", "channels", 200000, 0},
      {"8 MB of nested JSON", "nested", 1, 4u << 20},
  };
  bool ok = true;
  for (const auto& c : cases) ok = run(c) && ok;
  return ok ? 0 : 1;
}
