#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/async/future_error.h"
#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

template <typename T>
class Future;

template <typename T>
using FuturePtr = std::shared_ptr<Future<T>>;

namespace detail {
template <typename P>
struct FutureValueOf;
template <typename U>
struct FutureValueOf<std::shared_ptr<Future<U>>> {
  using type = U;
};
}  // namespace detail

// A one-shot asynchronous result, shared by everyone who waits for it.
//
// The producer delivers one outcome through `complete`; every callback
// registered before or after that gets it exactly once. A future never moves
// work to another thread: callbacks run on the thread that completes it, or
// inline on the registering thread when the outcome is already there. Failures
// travel along chains as the same error object, so callers can tell the
// original error by identity as well as by kind.
//
// Completing a second time replaces the stored result for later registrations
// but does not call anyone twice.
template <typename T>
class Future : public std::enable_shared_from_this<Future<T>> {
  struct Private {
    explicit Private() = default;
  };

 public:
  using Value = T;
  using Callback = std::function<void(const Result<T>&)>;
  // Holds the future strongly: a producer keeping `complete` keeps the future
  // (and its callbacks) alive until it delivers.
  using Complete = std::function<void(Result<T>)>;

  explicit Future(Private) {}
  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;

  // Calls `resolver` once, before returning, with the future's `complete`.
  template <typename Resolver>
    requires std::is_invocable_v<Resolver&, const Complete&>
  static FuturePtr<T> make(Resolver&& resolver) {
    auto future = std::make_shared<Future>(Private{});
    const Complete complete = [future](Result<T> result) { future->complete(std::move(result)); };
    resolver(complete);
    return future;
  }
  static FuturePtr<T> withError(Error error) {
    return make([&](const Complete& complete) { complete(Result<T>(std::move(error))); });
  }
  static FuturePtr<T> withValue(T value) {
    return make([&](const Complete& complete) { complete(Result<T>(std::move(value))); });
  }
  // An absent value fails with FutureError::emptyInitValue.
  static FuturePtr<T> withOptionalValue(std::optional<T> value) {
    if (!value) return withError(FutureError::emptyInitValue);
    return withValue(std::move(*value));
  }

  // Registration returns this future so calls can be chained.
  FuturePtr<T> observe(Callback callback) {
    std::shared_ptr<const Result<T>> result;
    {
      MutexLock lock(mutex_);
      result = cached_;
      if (!result) callbacks_.push_back(std::move(callback));
    }
    if (result) callback(*result);
    return this->shared_from_this();
  }

  template <typename F>
    requires std::is_invocable_v<F&, const T&>
  FuturePtr<T> onSuccess(F callback) {
    return observe([callback = std::move(callback)](const Result<T>& result) mutable {
      if (result.isSuccess()) callback(result.value());
    });
  }

  template <typename F>
    requires std::is_invocable_v<F&, const Error&>
  FuturePtr<T> onFailure(F callback) {
    return observe([callback = std::move(callback)](const Result<T>& result) mutable {
      if (result.isFailure()) callback(result.error());
    });
  }

  // Chaining: each returns a new future fed by one callback on this one.

  template <typename F, typename U = std::invoke_result_t<F&, const T&>>
  FuturePtr<U> map(F transform) {
    return chain<U>([transform = std::move(transform)](const Result<T>& result,
                                                         const typename Future<U>::Complete& complete) mutable {
      if (result.isSuccess()) {
        complete(Result<U>(transform(result.value())));
      } else {
        complete(Result<U>(result.error()));
      }
    });
  }

  template <typename F, typename U = typename detail::FutureValueOf<std::invoke_result_t<F&, const T&>>::type>
  FuturePtr<U> flatMap(F transform) {
    return chain<U>([transform = std::move(transform)](const Result<T>& result,
                                                         const typename Future<U>::Complete& complete) mutable {
      if (result.isSuccess()) {
        transform(result.value())->observe(complete);
      } else {
        complete(Result<U>(result.error()));
      }
    });
  }

  // Either transform decides the outcome; the failure one gets the source's error.
  template <typename S, typename G, typename P = std::invoke_result_t<S&, const T&>,
            typename U = typename detail::FutureValueOf<P>::type>
    requires std::is_same_v<std::invoke_result_t<G&, const Error&>, P>
  FuturePtr<U> flatMap(S success, G failure) {
    return chain<U>([success = std::move(success), failure = std::move(failure)](
                        const Result<T>& result, const typename Future<U>::Complete& complete) mutable {
      P inner = result.isSuccess() ? success(result.value()) : failure(result.error());
      inner->observe(complete);
    });
  }

  // A rejected value fails with FutureError::noSuchElement.
  template <typename F>
    requires std::is_invocable_r_v<bool, F&, const T&>
  FuturePtr<T> filter(F predicate) {
    return chain<T>([predicate = std::move(predicate)](const Result<T>& result, const Complete& complete) mutable {
      if (result.isSuccess() && !predicate(result.value())) {
        complete(Result<T>(Error(FutureError::noSuchElement)));
      } else {
        complete(result);
      }
    });
  }

  // Never fails: a failure is replaced by the fallback's value.
  template <typename F>
    requires std::is_invocable_r_v<T, F&>
  FuturePtr<T> recover(F fallback) {
    return chain<T>([fallback = std::move(fallback)](const Result<T>& result, const Complete& complete) mutable {
      if (result.isSuccess()) {
        complete(result);
      } else {
        complete(Result<T>(fallback()));
      }
    });
  }

 private:
  template <typename U, typename Step>
  FuturePtr<U> chain(Step step) {
    return Future<U>::make([&](const typename Future<U>::Complete& complete) {
      observe([step = std::move(step), complete](const Result<T>& result) mutable { step(result, complete); });
    });
  }

  void complete(Result<T> result) {
    auto stored = std::make_shared<const Result<T>>(std::move(result));
    std::vector<Callback> taken;
    {
      MutexLock lock(mutex_);
      cached_ = stored;
      taken.swap(callbacks_);
    }
    for (auto& callback : taken) callback(*stored);
  }

  Mutex mutex_;
  std::vector<Callback> callbacks_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<const Result<T>> cached_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
