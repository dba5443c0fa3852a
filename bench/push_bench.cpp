// Messages per second a faye server delivers to our push client, against
// faye's own Node client subscribed to the same channel in the same run, and
// the processor time and voluntary context switches (thread hand-offs) each
// spends on them. Both count from their first to their last message of one
// burst. Ours is the whole process, the publishing thread's idle wait for
// the server's answer included.
//   build/release/bench/push_bench [COUNT]
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "messaging/faye_peer.h"
#include "messaging/palinor_service.h"
#include "messaging/private_channel.h"
#include "platform/dispatch/main_run_loop.h"

using namespace std::chrono_literals;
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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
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

  // The yardstick, trusting the same test authority.
  setenv("NODE_EXTRA_CA_CERTS", settings.caFile->c_str(), 1);
  vessora::testing::SpawnedProgram node(
      "/usr/bin/node",
      {(vessora::testing::FayePeer::folder() / "subscriber.js").string(), std::to_string(peer.port()), channel,
       std::to_string(count)});
  if (!node.awaitLine("ready")) return 1;

  auto service = vessora::PalinorService::make(settings);
  int received = 0;
  std::chrono::steady_clock::time_point first, last;
  Usage atFirst, atLast;
  bool complete = false;
  bool over = false;  // what comes after the measurement is not counted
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
  const auto nodeLine = node.awaitLine("received ", 30s);
  service->stop();
  MainRunLoop::runUntilIdle();

  const double ours = std::chrono::duration<double>(last - first).count();
  const double oursRate = received > 1 && ours > 0 ? (received - 1) / ours : 0;
  const Usage oursUsage = received > 0 ? atLast - atFirst : Usage{};
  int nodeReceived = 0;
  double nodeMs = 0;
  Usage nodeUsage;
  if (nodeLine) {
    std::sscanf(nodeLine->c_str(), "received %d in %lf ms, cpu %lf ms, switches %ld", &nodeReceived, &nodeMs,
                &nodeUsage.cpuMs, &nodeUsage.switches);
  }
  const double nodeRate = nodeReceived > 1 && nodeMs > 0 ? (nodeReceived - 1) / (nodeMs / 1000) : 0;
  const auto perMessage = [](double value, int messages) { return messages > 0 ? value / messages : 0; };

  std::printf("burst of %d messages on one channel\n", count);
  std::printf("                   messages/s   CPU us/message   switches/message\n");
  std::printf("our client:        %10.0f   %14.2f   %16.3f   (%d received)\n", oursRate,
              perMessage(oursUsage.cpuMs * 1000, received), perMessage(oursUsage.switches, received), received);
  std::printf("faye Node client:  %10.0f   %14.2f   %16.3f   (%d received)\n", nodeRate,
              perMessage(nodeUsage.cpuMs * 1000, nodeReceived), perMessage(nodeUsage.switches, nodeReceived),
              nodeReceived);
  const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
  std::printf("ratio:             %10.2f x %14.2f x\n", ratio(oursRate, nodeRate),
              ratio(perMessage(oursUsage.cpuMs, received), perMessage(nodeUsage.cpuMs, nodeReceived)));
  return 0;
}
