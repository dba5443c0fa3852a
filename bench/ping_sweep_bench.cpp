// One echo request to each of HOSTS loopback addresses: the ping stage (at
// most 42 in flight) against `fping -i 0` (no gap between its requests,
// its fastest) with the same count of one per host, in alternated trials.
//   build/release/bench/ping_sweep_bench [--datagram-sockets] [--trials N] [HOSTS ...]
// Needs root: both run in a network namespace of their own. Its ping group
// range admits no one, so the sweep falls back to the raw socket root
// shares; with --datagram-sockets it admits everyone, so the sweep takes a
// datagram socket for each host, as on a user's machine. fping, as root,
// takes a raw socket either way.
// Time is from the stage's start to its end, fping's from its exec to its
// exit. CPU is every thread's of this process over the sweep, and fping's
// whole process. The records a sweep pings are made before it and not
// counted; a first sweep of each, which makes the threads and loads the
// pages the later ones reuse, is not counted either.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/system/command_runner.h"
#include "servers/catalogue_test_support.h"
#include "servers/ping_servers_operation.h"
#include "testing/private_network.h"

namespace {

using vessora::bench::printTableRow;
using vessora::bench::Verdict;

constexpr double kGoal = 0.5;

struct Figures {
  double ms = 0;
  double cpuMs = 0;
};

double milliseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

double cpuMilliseconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string loopback(int i) { return "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); }

std::vector<vessora::ServerRecord> records(int hosts) {
  std::vector<vessora::ServerRecord> records;
  for (int i = 0; i < hosts; ++i) {
    auto json = vessora::test::serverJSON("C" + std::to_string(i));
    json["ip_address"] = loopback(i);
    auto server = vessora::test::server(json);
    records.push_back({vessora::Server::Group::premium, server->city, server->country, server});
  }
  return records;
}

// One sweep of fresh records; none when a host did not answer.
std::optional<Figures> sweep(int hosts) {
  const auto swept = records(hosts);
  auto conversion = vessora::test::finishedConversion(swept);
  auto stage = std::make_shared<vessora::PingServersOperation>(nullptr);
  stage->addDependency(conversion);
  // The run loop is left once the stage is over, as the program's would go
  // on to its next work: no polling of our own is counted.
  stage->setCompletionBlock([] { vessora::dispatch::Queue::main().async([] { vessora::dispatch::MainRunLoop::stop(); }); });
  const double cpu = cpuMilliseconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  stage->start();
  vessora::dispatch::MainRunLoop::run();
  Figures figures{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                  cpuMilliseconds(RUSAGE_SELF) - cpu};
  for (const auto& record : swept) {
    const auto& duration = record.server->ping().duration;
    if (!duration || *duration >= 5.0) {
      std::fprintf(stderr, "ping_sweep_bench: no reply from %s\n", record.server->ip.c_str());
      return std::nullopt;
    }
  }
  return figures;
}

// fping over the same hosts; none when it failed or a host did not answer.
std::optional<Figures> fping(int hosts) {
  std::vector<std::string> arguments = {"-q", "-c", "1", "-i", "0", "-t", "5000"};
  for (int i = 0; i < hosts; ++i) arguments.push_back(loopback(i));
  const double cpu = cpuMilliseconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  const auto result = vessora::system::runCommand("/usr/bin/fping", arguments);
  Figures figures{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                  cpuMilliseconds(RUSAGE_CHILDREN) - cpu};
  if (result.failed()) {
    std::fprintf(stderr, "ping_sweep_bench: fping did not finish or missed a host: %s\n", result.error.c_str());
    return std::nullopt;
  }
  return figures;
}

std::string figure(double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

// The medians of `trials` alternated trials at one size, as two rows; the
// sweep's median CPU, or none when a trial could not count.
std::optional<double> measure(int hosts, int trials, const std::string& sockets) {
  const std::string name = "ping sweep, " + std::to_string(hosts) + " hosts, " + sockets + " sockets";
  std::vector<double> ours[2], theirs[2], ratios[2];
  bool valid = sweep(hosts) && fping(hosts);
  for (int trial = 0; valid && trial < trials; ++trial) {
    const auto a = sweep(hosts);
    const auto b = fping(hosts);
    if (!a || !b) {
      valid = false;
      break;
    }
    ours[0].push_back(a->ms);
    theirs[0].push_back(b->ms);
    ratios[0].push_back(a->ms / b->ms);
    ours[1].push_back(a->cpuMs);
    theirs[1].push_back(b->cpuMs);
    ratios[1].push_back(a->cpuMs / b->cpuMs);
    std::printf("%s, trial %d: ours %.2f ms (CPU %.2f ms), fping %.2f ms (CPU %.2f ms)\n", name.c_str(),
                trial + 1, a->ms, a->cpuMs, b->ms, b->cpuMs);
  }
  const char* names[2] = {": time", ": CPU"};
  for (int i = 0; i < 2; ++i) {
    if (!valid) {
      printTableRow(name + names[i], "-", "-", 0, "<= 0.50x", Verdict::invalid);
      continue;
    }
    // The median of the ratios, each set against the peer's trial beside it.
    const double ratio = median(ratios[i]);
    printTableRow(name + names[i], figure(median(ours[i]), "ms"), figure(median(theirs[i]), "ms"), ratio,
                  "<= 0.50x", vessora::bench::verdictFor(ratio, kGoal));
  }
  if (!valid) return std::nullopt;
  return median(ours[1]);
}

// A network namespace of the whole program's own, entered before it has a
// second thread, whose ping group range admits everyone or no one.
bool enterNamespace(bool datagramSockets) {
  if (::unshare(CLONE_NEWNET) != 0 || !vessora::testing::bringLoopbackUp()) return false;
  std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
  range << (datagramSockets ? "0 2147483647\n" : "1 0\n");
  return static_cast<bool>(range.flush());
}

}  // namespace

int main(int argc, char** argv) {
  bool datagramSockets = false;
  int trials = 7;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--datagram-sockets") == 0) {
      datagramSockets = true;
    } else if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) {
      trials = std::max(1, std::atoi(argv[++i]));
    } else if (const int hosts = std::atoi(argv[i]); hosts > 0 && hosts <= 250 * 256) {
      sizes.push_back(hosts);
    } else {
      std::fprintf(stderr, "usage: %s [--datagram-sockets] [--trials N] [HOSTS ...]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {200, 2000};
  if (!enterNamespace(datagramSockets)) {
    std::fprintf(stderr, "ping_sweep_bench needs root to make a network namespace\n");
    return 1;
  }
  const std::string sockets = datagramSockets ? "datagram" : "raw";
  std::vector<std::pair<int, double>> cpu;
  for (int hosts : sizes) {
    if (const auto ours = measure(hosts, trials, sockets)) cpu.emplace_back(hosts, *ours);
  }
  // Linear in hosts: the CPU a host costs at the largest size is no more
  // than at the smallest (whose fixed costs it shares among fewer hosts).
  if (cpu.size() >= 2 && sizes.size() == cpu.size()) {
    const auto [few, fewMs] = *std::min_element(cpu.begin(), cpu.end());
    const auto [many, manyMs] = *std::max_element(cpu.begin(), cpu.end());
    if (many > few) {
      const double ratio = (manyMs / many) / (fewMs / few);
      printTableRow("ping sweep CPU a host, " + std::to_string(many) + " over " + std::to_string(few) + " hosts, " +
                        sockets + " sockets",
                    figure(manyMs / many * 1000, "us"), figure(fewMs / few * 1000, "us"), ratio, "<= 1.00x",
                    vessora::bench::verdictFor(ratio, 1.0));
    }
  }
  return 0;
}
