/*
 * Keeps an operation's state behind one mutex and derives its executing and finished answers from
 * it. Starting, cancelling and a subclass's own finish all go through setState, the one place that
 * writes the state and sends the notices. The work in main begins only if that write was accepted.
 */
#include "foundation/async/async_operation.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

std::string_view AsyncOperation::rawValue(State state) {
  switch (state) {
    case State::ready:
      return "ready";
    case State::executing:
      return "executing";
    case State::finished:
      return "finished";
  }
  return {};
}

std::optional<AsyncOperation::State> AsyncOperation::stateFromRawValue(std::string_view rawValue) {
  for (State state : {State::ready, State::executing, State::finished}) {
    if (AsyncOperation::rawValue(state) == rawValue) return state;
  }
  return std::nullopt;
}

std::string_view AsyncOperation::keyPath(State state) {
  switch (state) {
    case State::ready:
      return "isReady";
    case State::executing:
      return "isExecuting";
    case State::finished:
      return "isFinished";
  }
  return {};
}

AsyncOperation::State AsyncOperation::state() const {
  MutexLock lock(mutex_);
  return state_;
}

// Both must hold: with an unfinished dependency the state is already ready, yet the base class
// still says no.
bool AsyncOperation::isReady() const { return Operation::isReady() && state() == State::ready; }
bool AsyncOperation::isExecuting() const { return state() == State::executing; }
bool AsyncOperation::isFinished() const { return state() == State::finished; }

bool AsyncOperation::setState(State newState) {
  // Observers run outside the lock: they read our state and may change it.
  const State announcedOld = state();
  willChangeValue(keyPath(newState));
  willChangeValue(keyPath(announcedOld));
  bool stored = false;
  {
    MutexLock lock(mutex_);
    // Tests the state as it is now, not announcedOld, because another thread may have finished the
    // operation since that was read.
    if (state_ != State::finished || newState == State::finished) {
      state_ = newState;
      stored = true;
    }
  }
  // Sent even when refused, so every will-notice has its did-notice.
  didChangeValue(keyPath(announcedOld));
  didChangeValue(keyPath(newState));
  return stored;
}

void AsyncOperation::start() {
  if (isCancelled()) {
    setState(State::finished);
    return;
  }
  // A cancel landing after the check above has already stored finished, so this is refused and
  // main is skipped.
  if (setState(State::executing)) main();
}

void AsyncOperation::cancel() {
  Operation::cancel();
  setState(State::finished);
}

}  // namespace vessora
