#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora {
namespace {

// Answers every helper request from a thread of its own, as the link's
// threads deliver real replies.
class ThreadedReplies {
 public:
  ~ThreadedReplies() { joinAll(); }

  template <typename T>
  FuturePtr<T> later(T value) {
    return Future<T>::make([&](const typename Future<T>::Complete& complete) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, complete, value] {
        complete(value);
        // Relaxed on purpose: the count must not order the presenter's
        // state between threads, or it would hide the races it looks for.
        answered_.fetch_add(1, std::memory_order_relaxed);
      });
      asked_.fetch_add(1, std::memory_order_relaxed);
    });
  }

  bool allAnswered() const {
    return answered_.load(std::memory_order_relaxed) == asked_.load(std::memory_order_relaxed);
  }

  void joinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<int> asked_{0};
  std::atomic<int> answered_{0};
};

class KillSwitchThreadsTest : public testing::KillSwitchFixture {
 protected:
  void SetUp() override {
    hive->onFirewallState = [this] { return replies.later(false); };
    hive->onFirewallEnable = [this](bool) { return replies.later(true); };
    hive->onFirewallDeactivate = [this] { return replies.later(true); };
    hive->onFlushDNS = [this] { return replies.later(true); };
    hive->onChangeDNS = [this](const std::vector<std::string>&, const std::string&) { return replies.later(true); };
    hive->onResolveDNS = [this](const std::string&) { return replies.later(std::string("198.51.100.20")); };
    hive->onCurrentDNS = [this](const std::vector<std::string>&) { return replies.later(systemDNS); };
  }

  // Runs the main queue, reading the presenter's state between rounds, until
  // `done` holds and no reply is outstanding; bounded in real time.
  bool runUntil(KillSwitchPresenter& presenter, const std::function<bool(KillSwitchPresenter&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      time.runUntilIdle();
      if (done(presenter) && replies.allAnswered()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  ThreadedReplies replies;
};

TEST_F(KillSwitchThreadsTest, RepliesFromOtherThreadsChangeThePresenterOnlyOnTheMainQueue) {
  auto presenter = makePresenter();
  hive->setState(XPCClientState::invalid);
  hive->setState(XPCClientState::connected);
  ASSERT_TRUE(runUntil(*presenter, [](KillSwitchPresenter& p) { return p.isPrepared() && p.defaultDNS(); }));

  setting.emit(true);
  ASSERT_TRUE(runUntil(*presenter, [this](KillSwitchPresenter&) { return !ruleSets.empty(); }));
  replies.joinAll();
  time.runUntilIdle();
  EXPECT_EQ(ruleSets, std::vector<std::string>{testing::golden("disconnected_one.rules")});
}

}  // namespace
}  // namespace vessora
