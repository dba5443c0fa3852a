/*
 * Drains a storage of requests through an HTTP client, one after another, on a serial queue. A
 * round reads the pending items, and send then calls itself through the client's callback,
 * removing each accepted item before it starts the next. The round ends when the storage has
 * nothing new or at the first failure, which also schedules a retry. The mutex covers just the
 * running flag that flush waits on; the other changing state belongs to the queue.
 */
#include "platform/telemetry/courier.h"

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"

namespace vessora::telemetry {

Courier::Courier(std::shared_ptr<dispatch::Queue> queue, Storage storage, net::HttpClient& client,
                 dispatch::Duration retryInterval)
    : queue_(std::move(queue)), storage_(std::move(storage)), client_(client), retryInterval_(retryInterval) {}

std::shared_ptr<Courier> Courier::make(std::string label, Storage storage, net::HttpClient& client,
                                       dispatch::Duration retryInterval) {
  return std::shared_ptr<Courier>(
      new Courier(dispatch::Queue::serial(std::move(label)), std::move(storage), client, retryInterval));
}

void Courier::kick() {
  if (queue_->isCurrent()) return round();
  // The weak pointer keeps a queued kick from prolonging the courier's life.
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->round();
  });
}

void Courier::perform(std::function<void()> work) { queue_->async(std::move(work)); }

bool Courier::flush(std::chrono::milliseconds timeout) {
  // Rounds asked for before this call have begun once the queue reaches here.
  queue_->sync([] {});
  MutexLock lock(mutex_);
  // A round waiting for its retry is not running, so true does not mean that the storage is empty.
  return idle_.waitFor(mutex_, timeout, [&]() VESSORA_REQUIRES(mutex_) { return !running_; });
}

void Courier::round() {
  {
    MutexLock lock(mutex_);
    // Items stored meanwhile are not missed: the running round reads the storage again before it
    // ends well, and a failed one has a retry scheduled.
    if (running_) return;
    running_ = true;
  }
  // Forgetting the last round's deliveries means that an item whose removal failed is sent again
  // now.
  delivered_.clear();
  send(storage_.pending(), 0);
}

void Courier::send(std::vector<Item> items, std::size_t next) {
  if (next == items.size()) {
    // Items stored while this batch was on its way go out in the same round.
    // An item that could not be removed is not sent again in this round.
    auto more = storage_.pending();
    std::erase_if(more, [&](const Item& item) { return delivered_.contains(item.id); });
    if (more.empty()) return finish(false);
    return send(std::move(more), 0);
  }
  // Copied, because the whole list moves into the callback in the same call.
  net::Request request = items[next].request;
  client_.start(std::move(request), {}, [weak = weak_from_this(), items = std::move(items), next](net::TransferOutcome outcome) mutable {
    auto self = weak.lock();
    if (!self) return;
    // Back to the queue, since storage_ and delivered_ must not be touched from the thread the
    // client calls on.
    self->queue_->async([self, items = std::move(items), next, outcome = std::move(outcome)]() mutable {
      const bool accepted = !outcome.error && outcome.response && outcome.response->statusCode &&
                            *outcome.response->statusCode >= 200 && *outcome.response->statusCode < 300;
      // The refused item and those after it stay stored, which keeps their order for the next
      // round.
      if (!accepted) return self->finish(true);
      self->storage_.remove(items[next].id);
      self->delivered_.insert(items[next].id);
      self->send(std::move(items), next + 1);
    });
  });
}

void Courier::finish(bool failed) {
  // One timer at a time: a kick that fails while a retry is pending adds no second one. The retry
  // is set before running_ drops, so it is already scheduled when flush returns.
  if (failed && !retryScheduled_) {
    retryScheduled_ = true;
    queue_->asyncAfter(retryInterval_, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->retryScheduled_ = false;
      self->round();
    });
  }
  MutexLock lock(mutex_);
  running_ = false;
  idle_.notifyAll();
}

}  // namespace vessora::telemetry
