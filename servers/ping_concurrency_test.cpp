#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/main_run_loop.h"
#include "servers/catalogue_test_support.h"
#include "servers/icmp/fake_echo_socket.h"
#include "servers/ping_servers_operation.h"
#include "testing/mailbox.h"

namespace vessora {
namespace {

using Behaviour = test::FakeEchoNetwork::Behaviour;
using Kind = Server::PingStatus::Kind;

PingEnvironment fakeEnvironment(const std::shared_ptr<test::FakeEchoNetwork>& network) {
  PingEnvironment environment;
  environment.openSocket = network->opener();
  environment.resolve = [](const std::string&) -> Result<sockaddr_in> {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return address;
  };
  return environment;
}

std::vector<ServerRecord> records(int count) {
  std::vector<ServerRecord> records;
  for (int i = 0; i < count; ++i) {
    auto server = test::server(test::serverJSON("City" + std::to_string(i)));
    records.push_back({Server::Group::premium, server->city, server->country, server});
  }
  return records;
}

// Runs the stage over `records` with its real threads until it finishes.
void runStage(const std::vector<ServerRecord>& records, PingEnvironment environment,
              PingServersOperation::Progress progress) {
  auto stage = std::make_shared<PingServersOperation>(std::move(progress), std::move(environment));
  stage->addDependency(test::finishedConversion(records));
  stage->start();
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return stage->isFinished(); }, std::chrono::seconds(30)));
}

// Pings 100 servers with the stage's real threads: sends and failure
// reports on the global queue, replies and timers on the main thread.
std::vector<ServerRecord> pingAll(Behaviour behaviour, std::vector<double>* progress) {
  auto network = std::make_shared<test::FakeEchoNetwork>();
  network->behaviour = behaviour;
  auto all = records(100);
  std::mutex mutex;
  runStage(all, fakeEnvironment(network), [&](double fraction) {
    std::lock_guard lock(mutex);
    progress->push_back(fraction);
  });
  return all;
}

TEST(PingConcurrencyTest, EveryServerOfALargeCatalogueGetsItsClass) {
  std::vector<double> progress;
  for (const auto& record : pingAll(Behaviour::echo, &progress)) {
    // Answered: a measured class, never a timeout (the class itself depends
    // on how busy the machine is).
    const auto status = record.server->ping();
    EXPECT_TRUE(status.kind == Kind::hight || status.kind == Kind::medium || status.kind == Kind::low);
    EXPECT_LT(status.duration.value_or(5.0), 5.0);
  }
  EXPECT_EQ(progress.size(), 100u);
}

TEST(PingConcurrencyTest, FailedSendsOnTheCallbackQueueMarkEveryServerUnreachable) {
  std::vector<double> progress;
  for (const auto& record : pingAll(Behaviour::failSend, &progress)) {
    EXPECT_EQ(record.server->ping().kind, Kind::unreachable);
  }
}

// The pings start one after another on one thread; a name whose lookup
// hangs must not hold up the addresses behind it.
TEST(PingConcurrencyTest, ASlowNameLookupHoldsUpNoOtherPing) {
  auto network = std::make_shared<test::FakeEchoNetwork>();
  network->behaviour = Behaviour::echo;
  auto all = records(21);
  all.front().server->ip = "slow.example";
  auto environment = fakeEnvironment(network);
  testing::Mailbox<bool> othersDone;
  std::atomic<bool> lookupSawOthersDone = false;
  environment.resolve = [&](const std::string& host) -> Result<sockaddr_in> {
    if (host == "slow.example") lookupSawOthersDone = othersDone.take().has_value();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    return address;
  };
  std::atomic<int> answered = 0;
  runStage(all, environment, [&](double) {
    if (++answered == 20) othersDone.put(true);
  });
  EXPECT_TRUE(lookupSawOthersDone);
  for (const auto& record : all) EXPECT_NE(record.server->ping().kind, Kind::cancelled) << record.server->ip;
}

// Stands for the thread that reads every echo socket: it takes the replies
// sent meanwhile all at once and hands them over in one round, holding no
// lock while it does, as the socket reader does.
class BatchingReader {
 public:
  BatchingReader() : thread_([this] { run(); }) {}
  ~BatchingReader() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  void put(net::DatagramReceiver receive, std::vector<std::uint8_t> datagram) {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(std::move(receive), std::move(datagram));
    }
    changed_.notify_one();
  }

  std::size_t largestRound() const { return largestRound_; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return done_ || !pending_.empty(); });
      if (pending_.empty()) return;
      auto round = std::exchange(pending_, {});
      largestRound_ = std::max(largestRound_.load(), round.size());
      lock.unlock();
      for (auto& [receive, datagram] : round) receive(std::move(datagram));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<net::DatagramReceiver, std::vector<std::uint8_t>>> pending_;
  bool done_ = false;
  std::atomic<std::size_t> largestRound_ = 0;
  std::thread thread_;
};

// Replies handled on the reading thread finish their pings there, and the
// next pings begin there too, sent while that thread still holds replies
// for others: each server is still told once, and no more than the stage's
// width are ever in flight.
TEST(PingConcurrencyTest, RepliesReadInRoundsReportEachServerOnceWithinTheWidth) {
  auto network = std::make_shared<test::FakeEchoNetwork>();
  network->behaviour = Behaviour::echo;
  BatchingReader reader;
  std::atomic<int> finished = 0;
  std::atomic<int> mostInFlight = 0;
  network->handReply = [&](net::DatagramReceiver receive, std::vector<std::uint8_t> datagram) {
    const int inFlight = static_cast<int>(network->sentCount()) - finished;
    mostInFlight = std::max(mostInFlight.load(), inFlight);
    reader.put(std::move(receive), std::move(datagram));
  };
  auto all = records(500);
  std::mutex mutex;
  std::map<const Server*, int> told;
  Server::PingFollowing following([&](const Server& server) {
    std::lock_guard lock(mutex);
    ++told[&server];
  });
  runStage(all, fakeEnvironment(network), [&](double) { ++finished; });

  EXPECT_EQ(finished, 500);
  EXPECT_EQ(network->sentCount(), 500u);
  EXPECT_LE(mostInFlight, PingServersOperation::kMaxConcurrentPings);
  EXPECT_GT(reader.largestRound(), 1u) << "no round held replies for several pings";
  std::lock_guard lock(mutex);
  for (const auto& record : all) {
    EXPECT_EQ(told[record.server.get()], 1) << record.server->ip;
    EXPECT_LT(record.server->ping().duration.value_or(5.0), 5.0);
  }
}

// Lists start and stop following every server while the stage stores
// statuses on its own threads: a following that has ended is never called
// again, and each call names the server that changed.
TEST(PingConcurrencyTest, AnEndedFollowingOfEveryPingIsNeverCalledAgain) {
  auto all = records(4);
  std::atomic<bool> done = false;
  std::thread stage([&] {
    while (!done) {
      for (const auto& record : all) record.server->setPing(Server::PingStatus::medium(0.1));
    }
  });
  std::atomic<int> late = 0;
  std::atomic<int> strangers = 0;
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto heard = std::make_shared<std::atomic<int>>(0);
    {
      Server::PingFollowing following([&, ended, heard](const Server& server) {
        late += *ended ? 1 : 0;
        strangers += std::none_of(all.begin(), all.end(), [&](const auto& r) { return r.server.get() == &server; });
        ++*heard;
      });
      // Handed on before it first hears: only the last holder ends it.
      Server::PingFollowing kept = std::move(following);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (*heard == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      EXPECT_GT(*heard, 0) << "the kept following hears";
    }
    *ended = true;
  }
  done = true;
  stage.join();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(strangers, 0);
}

}  // namespace
}  // namespace vessora

