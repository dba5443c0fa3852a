/*
 * Checks the rules of Future: when and on which thread callbacks run, what a second completion
 * does, who keeps a pending future alive, and how outcomes travel through chains. Pending gives a
 * test control over the moment of completion, and `capture` records what a waiter receives. The
 * chaining operations are covered by a table whose rows each run against a finished source and a
 * pending one, so both the inline and the deferred path must give the same result.
 */
#include "foundation/async/future.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vessora {
namespace {

using ::testing::ElementsAre;

struct TestError {
  int code;
  friend bool operator==(const TestError&, const TestError&) = default;
};

// A future whose `complete` the test keeps.
template <typename T>
struct Pending {
  // Must stay declared before `future`: members are initialised in declaration order, and the
  // initialiser of `future` runs the resolver, which assigns to this one.
  typename Future<T>::Complete complete;
  FuturePtr<T> future = Future<T>::make([this](const auto& c) { complete = c; });
};

// Captures the outcome of a future; nullopt while it is pending.
template <typename T>
std::shared_ptr<std::optional<Result<T>>> capture(const FuturePtr<T>& future) {
  // Shared with the callback, so the slot is still there if the future completes long after this
  // function has returned.
  auto seen = std::make_shared<std::optional<Result<T>>>();
  future->observe([seen](const Result<T>& result) { *seen = result; });
  return seen;
}

TEST(FutureTest, ResolverThatCompletesAtOnceServesLaterRegistrationsInline) {
  auto future = Future<int>::make([](const auto& complete) { complete(4); });
  const auto caller = std::this_thread::get_id();
  std::optional<std::thread::id> ranOn;
  // The future already holds 4, so the callback runs before onSuccess returns, on this thread;
  // `ranOn` is therefore set by the time it is compared.
  future->onSuccess([&](int value) {
    EXPECT_EQ(value, 4);
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ(ranOn, caller);
}

TEST(FutureTest, Initializers) {
  // These futures are complete when their factory returns, so `capture` fills its slot at once.
  // The first value() opens the optional and the second the Result.
  EXPECT_EQ(capture(Future<int>::withOptionalValue(3))->value().value(), 3);
  EXPECT_TRUE(capture(Future<int>::withOptionalValue(std::nullopt))->value().error().is(FutureError::emptyInitValue));
  EXPECT_TRUE(capture(Future<Void>::withValue({}))->value().isSuccess());
  Error error = TestError{1};
  EXPECT_TRUE(capture(Future<std::string>::withError(error))->value().error().isSameObject(error));
}

TEST(FutureTest, CallbacksRunInOrderOnTheCompletingThreadOnce) {
  Pending<int> source;
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  auto record = [&](std::string name) {
    return [&, name](const Result<int>& result) {
      calls.push_back(name + std::to_string(result.value()));
      threads.push_back(std::this_thread::get_id());
    };
  };
  // `observe` returns the source itself, so all four registrations sit on one future in the order
  // a, b, c, map. The transform notes its thread but adds no call, hence three calls and four
  // thread ids below.
  auto mapped = source.future->observe(record("a"))->observe(record("b"))->observe(record("c"))->map([&](int v) {
    threads.push_back(std::this_thread::get_id());
    return v * 2;
  });
  EXPECT_TRUE(calls.empty());

  std::thread::id completer;
  // Joining before the checks matters: `calls` and `threads` have no lock, and the join orders the
  // other thread's writes before the reads here.
  std::thread([&] {
    completer = std::this_thread::get_id();
    source.complete(1);
  }).join();
  EXPECT_THAT(calls, ElementsAre("a1", "b1", "c1"));
  ASSERT_EQ(threads.size(), 4u);
  for (auto id : threads) EXPECT_EQ(id, completer);
  EXPECT_EQ(capture(mapped)->value().value(), 2);

  source.complete(5);  // a second completion calls nobody again
  EXPECT_EQ(calls.size(), 3u);
}

TEST(FutureTest, RegistrationDuringCompletionRunsAtOnce) {
  Pending<int> source;
  std::vector<std::string> calls;
  source.future->observe([&](const Result<int>& result) {
    calls.push_back("outer" + std::to_string(*result));
    // The result is stored and the mutex released before callbacks run, so registering from inside
    // one neither deadlocks nor waits: "inner7" lands between the two outer entries.
    source.future->observe([&](const Result<int>& inner) { calls.push_back("inner" + std::to_string(*inner)); });
    calls.push_back("outer done");
  });
  source.complete(7);
  EXPECT_THAT(calls, ElementsAre("outer7", "inner7", "outer done"));
}

TEST(FutureTest, SecondCompletionReplacesTheResultForLaterRegistrations) {
  Pending<int> source;
  auto before = capture(source.future);
  source.complete(1);
  auto between = capture(source.future);
  // The first two captures have had their one call and keep 1; only a registration made after this
  // line reads 2.
  source.complete(2);
  auto after = capture(source.future);
  EXPECT_EQ(before->value().value(), 1);
  EXPECT_EQ(between->value().value(), 1);
  EXPECT_EQ(after->value().value(), 2);
}

TEST(FutureTest, FlatMapWaitsForAPendingInnerFuture) {
  for (bool innerSucceeds : {true, false}) {
    Pending<int> inner;
    Error error = TestError{2};
    // The source is already complete, so the transform runs inside flatMap and the chain's
    // `complete` is registered on the inner future. From then on the chain waits for that future
    // alone.
    auto chained = Future<int>::withValue(1)->flatMap([&](int) { return inner.future; });
    auto seen = capture(chained);
    EXPECT_FALSE(seen->has_value());
    inner.complete(innerSucceeds ? Result<int>(9) : Result<int>(error));
    ASSERT_TRUE(seen->has_value());
    if (innerSucceeds) {
      EXPECT_EQ((*seen)->value(), 9);
    } else {
      EXPECT_TRUE((*seen)->error().isSameObject(error));
    }
  }
}

TEST(FutureTest, ReleasingAPendingFutureReleasesItsCallbacksUncalled) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  bool called = false;
  // The resolver does not keep `complete`, so `future` is the sole strong owner and resetting it
  // destroys both callbacks. A producer that held on to `complete` would keep them alive.
  auto future = Future<int>::make([](const auto&) {});
  future->observe([captured = std::move(captured), &called](const Result<int>&) { called = true; });
  future->map([&](int v) {
    called = true;
    return v;
  });
  future.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(called);
}

// One row per operation and source outcome; each row runs against a source
// that has already completed and against one that completes later.
struct ChainCase {
  const char* name;
  bool sourceSucceeds;  // with 5, or with the test's error
  // Builds the chain; bumps `calls` once per transform, predicate, fallback
  // or callback it runs, and checks that failures reach it as the same object.
  std::function<FuturePtr<int>(const FuturePtr<int>& source, const Error& sourceError, int& calls)> chain;
  int expectedCalls;
  std::optional<int> expectedValue;  // nullopt: fails
  // Looked at only when `expectedValue` is absent.
  bool failsWithSourceError;         // otherwise with FutureError::noSuchElement
  // True for onSuccess and onFailure, which register on the source and hand it back; the other
  // operations return a new future.
  bool returnsSource;
};

// A successful source delivers 5, so doubling gives 10, adding one gives 6 and adding ten gives
// 15. Trailing flags left out of a row are false.
const ChainCase kChainCases[] = {
    {"mapSuccess", true, [](auto& s, auto&, int& n) { return s->map([&n](int v) { return ++n, v * 2; }); }, 1, 10},
    {"mapFailure", false, [](auto& s, auto&, int& n) { return s->map([&n](int v) { return ++n, v * 2; }); }, 0,
     std::nullopt, true},
    {"flatMapSuccess", true,
     [](auto& s, auto&, int& n) { return s->flatMap([&n](int v) { return ++n, Future<int>::withValue(v + 1); }); }, 1,
     6},
    {"flatMapFailure", false,
     [](auto& s, auto&, int& n) { return s->flatMap([&n](int v) { return ++n, Future<int>::withValue(v + 1); }); }, 0,
     std::nullopt, true},
    // success transform counts 1, failure transform 10
    {"flatMapBothOnSuccess", true,
     [](auto& s, auto&, int& n) {
       return s->flatMap([&n](int v) { return n += 1, Future<int>::withValue(v + 10); },
                         [&n](const Error&) { return n += 10, Future<int>::withValue(-1); });
     },
     1, 15},
    {"flatMapBothOnFailure", false,
     [](auto& s, auto& e, int& n) {
       return s->flatMap([&n](int v) { return n += 1, Future<int>::withValue(v + 10); },
                         [&n, e](const Error& error) {
                           EXPECT_TRUE(error.isSameObject(e));
                           return n += 10, Future<int>::withValue(-1);
                         });
     },
     10, -1},
    {"filterPasses", true, [](auto& s, auto&, int& n) { return s->filter([&n](int v) { return ++n, v > 0; }); }, 1, 5},
    {"filterRejects", true, [](auto& s, auto&, int& n) { return s->filter([&n](int v) { return ++n, v > 100; }); }, 1,
     std::nullopt, false},
    {"filterFailure", false, [](auto& s, auto&, int& n) { return s->filter([&n](int v) { return ++n, v > 0; }); }, 0,
     std::nullopt, true},
    {"recoverSuccess", true, [](auto& s, auto&, int& n) { return s->recover([&n] { return ++n, 7; }); }, 0, 5},
    {"recoverFailure", false, [](auto& s, auto&, int& n) { return s->recover([&n] { return ++n, 7; }); }, 1, 7},
    {"onSuccessSuccess", true, [](auto& s, auto&, int& n) { return s->onSuccess([&n](int) { ++n; }); }, 1, 5, false,
     true},
    {"onSuccessFailure", false, [](auto& s, auto&, int& n) { return s->onSuccess([&n](int) { ++n; }); }, 0,
     std::nullopt, true, true},
    {"onFailureSuccess", true, [](auto& s, auto&, int& n) { return s->onFailure([&n](const Error&) { ++n; }); }, 0, 5,
     false, true},
    {"onFailureFailure", false,
     [](auto& s, auto& e, int& n) {
       return s->onFailure([&n, e](const Error& error) {
         EXPECT_TRUE(error.isSameObject(e));
         ++n;
       });
     },
     1, std::nullopt, true, true},
};

// GoogleTest finds this through argument-dependent lookup and uses it to show a row by name in its
// messages.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class FutureChainTest : public testing::TestWithParam<std::tuple<ChainCase, bool>> {};

TEST_P(FutureChainTest, TransformsRunOnlyWhenTheyShouldAndErrorsPassUnchanged) {
  const auto& [c, sourcePending] = GetParam();
  const Error sourceError = TestError{42};
  const Result<int> outcome = c.sourceSucceeds ? Result<int>(5) : Result<int>(sourceError);

  Pending<int> pending;
  // A completed source makes the chain's transforms run inline while the chain is built; a pending
  // one holds them back until pending.complete below.
  FuturePtr<int> source = sourcePending ? pending.future : Future<int>::make([&](auto& done) { done(outcome); });
  int calls = 0;
  FuturePtr<int> chained = c.chain(source, sourceError, calls);
  // Compares pointers, so it tells the same future from a new one with an equal outcome.
  EXPECT_EQ(chained == source, c.returnsSource);
  auto seen = capture(chained);
  if (sourcePending) {
    // Only the pending variant can show that building a chain runs nothing early.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(seen->has_value());
    pending.complete(outcome);
  }

  ASSERT_TRUE(seen->has_value()) << "the chain completes in the call that completes its source";
  EXPECT_EQ(calls, c.expectedCalls);
  // One star goes through the shared pointer, the other through the optional, which the assertion
  // above has shown to be filled.
  const Result<int>& result = **seen;
  // The order matters: an expected value comes first, then the source's own error by identity, and
  // noSuchElement is what remains.
  if (c.expectedValue) {
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value(), *c.expectedValue);
  } else if (c.failsWithSourceError) {
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(result.error().isSameObject(sourceError));
  } else {
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(result.error().is(FutureError::noSuchElement));
  }
}

// Runs each row twice, with the Boolean as `sourcePending`, giving names such as
// mapSuccess_completed and mapSuccess_pending. GoogleTest wants unique names of letters, digits
// and underscores, so row names must keep to that.
INSTANTIATE_TEST_SUITE_P(Operations, FutureChainTest, testing::Combine(testing::ValuesIn(kChainCases), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_pending" : "_completed");
                         });

}  // namespace
}  // namespace vessora
