#pragma once

#include "foundation/async/future.h"
#include "platform/dispatch/queue.h"

namespace vessora {

// `future`'s outcome, delivered later on the main queue. Helper replies
// arrive on the link's threads; the objects that own main-thread state chain
// through this so their steps never touch that state elsewhere.
template <typename T>
FuturePtr<T> onMainQueue(const FuturePtr<T>& future) {
  return Future<T>::make([&](const typename Future<T>::Complete& complete) {
    future->observe([complete](const Result<T>& result) {
      dispatch::Queue::main().async([complete, result] { complete(result); });
    });
  });
}

}  // namespace vessora
