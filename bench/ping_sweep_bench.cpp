// One echo request to each of 200 loopback addresses: the ping stage (at
// most 42 in flight) against fping with the same count of one per host.
// fping has no in-flight cap; it sends one request per millisecond, the
// shortest interval it accepts, so its requests are all out within 0.2 s.
// Needs an ICMP socket: root, or a ping group range that admits us.
// "cpu_ms" is the CPU time of every thread and child an iteration used
// (fping's included), which the CPU column, one thread's, leaves out; the
// records a sweep pings are made before it and not counted.
// With --datagram-sockets (root) both run in a network namespace of their
// own whose ping group range admits everyone, so the sweep takes a datagram
// socket for each host, as on a user's machine, rather than the raw socket
// root shares.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/dispatch/main_run_loop.h"
#include "platform/system/command_runner.h"
#include "servers/catalogue_test_support.h"
#include "servers/ping_servers_operation.h"
#include "testing/private_network.h"

namespace {

constexpr int kHosts = 200;

std::string loopback(int i) { return "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); }

double cpuMilliseconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += t.tv_sec * 1e3 + t.tv_usec / 1e3;
  }
  return total;
}

// Reports the CPU the iterations of `state` used, counted from `start`.
void reportCpu(benchmark::State& state, double start) {
  state.counters["cpu_ms"] = benchmark::Counter(cpuMilliseconds() - start, benchmark::Counter::kAvgIterations);
}

std::shared_ptr<vessora::Server> server(int i) {
  auto json = vessora::test::serverJSON("C" + std::to_string(i));
  json["ip_address"] = loopback(i);
  return vessora::test::server(json);
}

std::vector<vessora::ServerRecord> records() {
  std::vector<vessora::ServerRecord> records;
  for (int i = 0; i < kHosts; ++i) {
    auto s = server(i);
    records.push_back({vessora::Server::Group::premium, s->city, s->country, s});
  }
  return records;
}

void BM_PingStage(benchmark::State& state) {
  // Each sweep stores its outcome in servers of its own.
  std::vector<std::vector<vessora::ServerRecord>> sweeps;
  for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) sweeps.push_back(records());
  const double start = cpuMilliseconds();
  std::size_t sweep = 0;
  for (auto _ : state) {
    const auto& records = sweeps[sweep++];
    auto conversion = vessora::test::finishedConversion(records);
    auto stage = std::make_shared<vessora::PingServersOperation>(nullptr);
    stage->addDependency(conversion);
    stage->start();
    vessora::dispatch::MainRunLoop::runUntil([&] { return stage->isFinished(); }, std::chrono::seconds(30));
    for (const auto& record : records) {
      if (!record.server->ping().duration || *record.server->ping().duration >= 5.0) {
        state.SkipWithError(("no reply from " + record.server->ip + ", status " +
                             std::to_string(static_cast<int>(record.server->ping().kind)))
                                .c_str());
        return;
      }
    }
  }
  reportCpu(state, start);
}
// First alone: a process's first sweep, as the program's one sweep after a
// catalogue fetch, makes the threads and sockets the later ones reuse.
BENCHMARK(BM_PingStage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PingStage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Fping(benchmark::State& state) {
  std::vector<std::string> arguments = {"-q", "-c", "1", "-i", "1", "-t", "5000"};
  for (int i = 0; i < kHosts; ++i) arguments.push_back(loopback(i));
  const double start = cpuMilliseconds();
  for (auto _ : state) {
    auto result = vessora::system::runCommand("/usr/bin/fping", arguments);
    if (result.failed()) {
      state.SkipWithError(("fping: " + result.error).c_str());
      return;
    }
  }
  reportCpu(state, start);
}
BENCHMARK(BM_Fping)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

// Moves the whole program, before it has a second thread, into a network
// namespace of its own where anyone may open an ICMP datagram socket.
bool enterNamespaceWithDatagramSockets() {
  if (::unshare(CLONE_NEWNET) != 0 || !vessora::testing::bringLoopbackUp()) return false;
  std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
  range << "0 2147483647\n";
  return static_cast<bool>(range.flush());
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--datagram-sockets") == 0) {
    if (!enterNamespaceWithDatagramSockets()) {
      std::cerr << "--datagram-sockets needs root to make a network namespace\n";
      return 1;
    }
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
