#pragma once

#include <optional>
#include <string_view>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/operation.h"

namespace vessora {

// Base for queue work that finishes later, from a callback, rather than when
// `main` returns. Subclasses begin their work in `main` and call
// `setState(State::finished)` once it is done; until then the queue counts
// the operation as running. `main` must not block: a queue starts its
// asynchronous operations one after another on one thread.
//
// Every change of state is announced under the key paths the queue watches
// ("isReady", "isExecuting", "isFinished"). A finished operation stays
// finished: cancelling while `main`'s work still runs is allowed, and the
// subclass's own later finish only repeats the notices.
class AsyncOperation : public dispatch::Operation {
 public:
  enum class State { ready, executing, finished };

  static std::string_view rawValue(State state);
  static std::optional<State> stateFromRawValue(std::string_view rawValue);
  // "is" followed by the capitalised raw value.
  static std::string_view keyPath(State state);

  AsyncOperation() = default;

  bool isAsynchronous() const override { return true; }
  bool isReady() const override;
  bool isExecuting() const override;
  bool isFinished() const override;

  void start() override;
  void cancel() override;

  State state() const;
  // Announces the change even when the state stays the same. Leaving
  // `finished` is refused (returns false), so a cancel that races `start`
  // cannot be undone by it.
  bool setState(State newState);

 private:
  mutable Mutex mutex_;
  State state_ VESSORA_GUARDED_BY(mutex_) = State::ready;
};

}  // namespace vessora
