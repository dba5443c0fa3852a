// Messages per second a faye server delivers to our push client, against
// faye's own Node client subscribed to the same channel in the same run.
// Both count from their first to their last message of one burst.
//   build/dev/bench/push_bench [COUNT]
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "messaging/faye_peer.h"
#include "messaging/palinor_service.h"
#include "messaging/private_channel.h"
#include "platform/dispatch/main_run_loop.h"

using namespace std::chrono_literals;
using vessora::dispatch::MainRunLoop;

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
  service->notificationsEmitter().subscribe([&](const std::vector<vessora::VessoraNotification>& batch) {
    const auto now = std::chrono::steady_clock::now();
    if (received == 0) first = now;
    last = now;
    received += static_cast<int>(batch.size());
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
  std::thread publisher([&] { peer.burst(channel, payload, count); });
  auto lastSeen = received;
  auto quietSince = std::chrono::steady_clock::now();
  MainRunLoop::runUntil(
      [&] {
        if (received != lastSeen) {
          lastSeen = received;
          quietSince = std::chrono::steady_clock::now();
        }
        return received >= count || std::chrono::steady_clock::now() - quietSince > 5s;
      },
      120s);
  publisher.join();
  const auto nodeLine = node.awaitLine("received ", 30s);
  service->stop();
  MainRunLoop::runUntilIdle();

  const double ours = std::chrono::duration<double>(last - first).count();
  const double oursRate = received > 1 && ours > 0 ? (received - 1) / ours : 0;
  int nodeReceived = 0;
  double nodeMs = 0;
  if (nodeLine) std::sscanf(nodeLine->c_str(), "received %d in %lf ms", &nodeReceived, &nodeMs);
  const double nodeRate = nodeReceived > 1 && nodeMs > 0 ? (nodeReceived - 1) / (nodeMs / 1000) : 0;

  std::printf("burst of %d messages on one channel\n", count);
  std::printf("our client:        %8.0f messages/s (%d received)\n", oursRate, received);
  std::printf("faye Node client:  %8.0f messages/s (%d received)\n", nodeRate, nodeReceived);
  std::printf("ratio:             %8.2f x\n", nodeRate > 0 ? oursRate / nodeRate : 0);
  return 0;
}
