/*
 * Races callback registration against completion over many futures and counts the calls, to catch
 * a callback that is lost or run twice. Two registrars and a completer walk the same rounds in
 * step, and the counts are read after all three are joined.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "foundation/async/future.h"

namespace vessora {
namespace {

// Registration on two threads races completion on a third, round after
// round; every callback must run exactly once with the one result.
TEST(FutureStressTest, RegistrationRacingCompletionCallsEveryCallbackOnce) {
  constexpr int kRounds = 3000;
  constexpr int kCallbacksPerThread = 4;

  struct Round {
    Future<int>::Complete complete;
    FuturePtr<int> future;
    std::array<std::atomic<int>, 2 * kCallbacksPerThread> calls{};
    std::atomic<int> wrongValues{0};
  };
  std::vector<Round> rounds(kRounds);
  for (int r = 0; r < kRounds; ++r) {
    rounds[r].future = Future<int>::make([&](const auto& complete) { rounds[r].complete = complete; });
  }

  // Sized for the two registrars and the completer, so the three enter round r together.
  std::barrier sync(3);
  auto registrar = [&](int first, bool throughChain) {
    for (int r = 0; r < kRounds; ++r) {
      auto& round = rounds[r];
      sync.arrive_and_wait();
      // One registrar fills slots 0 to 3 and the other 4 to 7, so each callback has its own
      // counter.
      for (int i = first; i < first + kCallbacksPerThread; ++i) {
        auto count = [&round, i, r](int value) {
          if (value != r) ++round.wrongValues;
          ++round.calls[i];
        };
        if (throughChain) {
          // Two registrations on two futures, so the completion may also land between them.
          round.future->map([](int v) { return v; })->onSuccess(count);
        } else {
          round.future->onSuccess(count);
        }
      }
    }
  };
  std::thread a(registrar, 0, false);
  std::thread b(registrar, kCallbacksPerThread, true);
  std::thread completer([&] {
    for (int r = 0; r < kRounds; ++r) {
      sync.arrive_and_wait();
      rounds[r].complete(r);
      // Drops the reference `complete` holds; the round's own `future` keeps the object alive for
      // registrars still running.
      rounds[r].complete = nullptr;
    }
  });
  a.join();
  b.join();
  completer.join();

  for (int r = 0; r < kRounds; ++r) {
    ASSERT_EQ(rounds[r].wrongValues.load(), 0) << "round " << r;
    for (const auto& calls : rounds[r].calls) ASSERT_EQ(calls.load(), 1) << "round " << r;
  }
}

}  // namespace
}  // namespace vessora
