// Messages per second a faye server delivers to our push client, against
// faye's own Node client subscribed to the same channel in the same burst,
// and the processor time and voluntary context switches (thread hand-offs)
// each spends on them, over TRIALS bursts. Both count from their first to
// their last message of a burst. Ours is the whole process, the publishing
// thread's idle wait for the server's answer included. A Node client that
// ends before it has the whole burst makes the run invalid: it has no
// figure to set ours against.
//   build/release/bench/push_bench [COUNT] [TRIALS]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_table.h"
#include "messaging/push/test/faye_peer.h"
#include "messaging/push/palinor_service.h"
#include "messaging/push/private_channel.h"
#include "platform/dispatch/main_run_loop.h"

using namespace std::chrono_literals;
using vessora::bench::Verdict;
using vessora::dispatch::MainRunLoop;

namespace {

struct Usage {
  double cpuMs = 0;
  long switches = 0;

  static Usage now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_nvcsw};
  }
  Usage operator-(const Usage& other) const { return {cpuMs - other.cpuMs, switches - other.switches}; }
};

// One client's figures over one burst.
struct Burst {
  int received = 0;
  double rate = 0;  // messages a second
  Usage usage;

  double perMessage(double value) const { return received > 0 ? value / received : 0; }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string figure(double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (count < 2) {
    std::fprintf(stderr, "usage: push_bench [COUNT >= 2] [TRIALS]\n");
    return 2;
  }
  if (auto reason = vessora::testing::FayePeer::unavailable()) {
    std::fprintf(stderr, "push_bench: %s\n", reason->c_str());
    return 1;
  }
  vessora::testing::FayePeer peer;
  if (peer.port() == 0) return 1;

  vessora::PushSettings settings;
  settings.endpoint = peer.endpoint();
  settings.caFile = vessora::testing::FayePeer::caFile();
  const auto channel = *vessora::privateChannelName("bench", settings.channelKey, settings.channelIV);
  // The yardstick trusts the same test authority.
  setenv("NODE_EXTRA_CA_CERTS", settings.caFile->c_str(), 1);

  auto service = vessora::PalinorService::make(settings);
  int received = 0;
  std::chrono::steady_clock::time_point first, last;
  Usage atFirst, atLast;
  bool complete = false;
  bool over = true;  // only a burst's messages are counted
  service->notificationsEmitter().subscribe([&](const std::vector<vessora::VessoraNotification>& batch) {
    if (over) return true;
    const auto now = std::chrono::steady_clock::now();
    if (received == 0) {
      first = now;
      atFirst = Usage::now();
    }
    last = now;
    received += static_cast<int>(batch.size());
    if (received >= count && !complete) {
      complete = true;
      atLast = Usage::now();
    }
    return true;
  });
  service->start("bench-token", "bench");
  const bool subscribed = MainRunLoop::runUntil(
      [&] {
        auto client = service->bayeuxClient();
        return client && client->channel(vessora::BayeuxClientChannel::subscribe())->state() ==
                             vessora::BayeuxChannel::State::subscribed;
      },
      20s);
  if (!subscribed) return 1;

  const std::string payload =
      R"({"body":"A message of the **benchmark**","subject":"Bench","priority":1,"username":"bench",)"
      R"("created_at":"2026-01-02T10:00:00.000Z","expires_at":"","sent_at":""})";
  std::vector<Burst> oursBursts, nodeBursts;
  bool nodeFinished = true;
  for (int trial = 0; trial < trials && nodeFinished; ++trial) {
    vessora::testing::SpawnedProgram node(
        "/usr/bin/node", {(vessora::testing::FayePeer::folder() / "subscriber.js").string(),
                          std::to_string(peer.port()), channel, std::to_string(count)});
    if (!node.awaitLine("ready")) return 1;
    received = 0;
    complete = false;
    over = false;
    // A server busy taking a large burst may hold its messages back for
    // seconds after the first: quiet counts only once it has taken them all.
    std::atomic<bool> published = false;
    std::thread publisher([&] {
      peer.burst(channel, payload, count);
      published = true;
    });
    auto lastSeen = received;
    auto quietSince = std::chrono::steady_clock::now();
    MainRunLoop::runUntil(
        [&] {
          if (received != lastSeen || !published) {
            lastSeen = received;
            quietSince = std::chrono::steady_clock::now();
          }
          return received >= count || std::chrono::steady_clock::now() - quietSince > 5s;
        },
        120s);
    // A burst cut short is measured up to its five quiet seconds.
    if (!complete) atLast = Usage::now();
    over = true;
    publisher.join();
    // The Node client's quiet seconds start only now, as ours did.
    node.signal(SIGUSR2);
    const auto nodeLine = node.awaitLine("received ", 30s);
    MainRunLoop::runUntilIdle();

    Burst ours{received, 0, received > 0 ? atLast - atFirst : Usage{}};
    const double oursSeconds = std::chrono::duration<double>(last - first).count();
    if (received > 1 && oursSeconds > 0) ours.rate = (received - 1) / oursSeconds;
    Burst theirs;
    double nodeMs = 0;
    if (nodeLine) {
      std::sscanf(nodeLine->c_str(), "received %d in %lf ms, cpu %lf ms, switches %ld", &theirs.received, &nodeMs,
                  &theirs.usage.cpuMs, &theirs.usage.switches);
    }
    if (theirs.received > 1 && nodeMs > 0) theirs.rate = (theirs.received - 1) / (nodeMs / 1000);
    std::printf("burst %d of %d messages           messages/s   CPU us/message   switches/message\n", trial + 1,
                count);
    for (const auto& [name, burst] : {std::pair{"our client:      ", &ours}, std::pair{"faye Node client:", &theirs}}) {
      std::printf("  %s  %10.0f   %14.2f   %16.3f   (%d received)\n", name, burst->rate,
                  burst->perMessage(burst->usage.cpuMs * 1000), burst->perMessage(static_cast<double>(burst->usage.switches)),
                  burst->received);
    }
    std::fflush(stdout);
    oursBursts.push_back(ours);
    nodeBursts.push_back(theirs);
    if (theirs.received < count) {
      std::fprintf(stderr, "push_bench: the Node client ended after %d of %d messages: the run is invalid\n",
                   theirs.received, count);
      nodeFinished = false;
    }
  }
  service->stop();
  MainRunLoop::runUntilIdle();

  // Ratios are taken burst by burst, ours against the Node client's beside
  // it, and their median printed. A burst ours did not take whole is ours
  // to answer for: it stands, and misses.
  std::vector<double> oursRate, nodeRate, rateRatio, oursCPU, nodeCPU, cpuRatio;
  bool oursWhole = true;
  for (std::size_t i = 0; i < oursBursts.size(); ++i) {
    const auto& ours = oursBursts[i];
    const auto& theirs = nodeBursts[i];
    oursWhole = oursWhole && ours.received >= count;
    oursRate.push_back(ours.rate);
    nodeRate.push_back(theirs.rate);
    rateRatio.push_back(theirs.rate > 0 ? ours.rate / theirs.rate : 0);
    oursCPU.push_back(ours.perMessage(ours.usage.cpuMs * 1000));
    nodeCPU.push_back(theirs.perMessage(theirs.usage.cpuMs * 1000));
    cpuRatio.push_back(nodeCPU.back() > 0 ? oursCPU.back() / nodeCPU.back() : 0);
  }
  const std::string measure = "push burst, " + std::to_string(count) + " messages";
  if (!nodeFinished) {
    vessora::bench::printTableRow(measure + ": rate", "-", "-", 0, ">= 1.00x", Verdict::invalid);
    vessora::bench::printTableRow(measure + ": CPU", "-", "-", 0, "<= 0.30x", Verdict::invalid);
    return 1;
  }
  const double rate = median(rateRatio);
  vessora::bench::printTableRow(measure + ": rate", figure(median(oursRate), "msg/s"), figure(median(nodeRate), "msg/s"),
                                rate, ">= 1.00x", oursWhole && rate >= 1.0 ? Verdict::met : Verdict::missed);
  const double cpu = median(cpuRatio);
  vessora::bench::printTableRow(measure + ": CPU", figure(median(oursCPU), "us/msg"), figure(median(nodeCPU), "us/msg"),
                                cpu, "<= 0.30x",
                                oursWhole ? vessora::bench::verdictFor(cpu, 0.3) : Verdict::missed);
  return 0;
}
