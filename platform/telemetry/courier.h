#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/clock.h"
#include "platform/net/request.h"

namespace vessora::dispatch {
class Queue;
}
namespace vessora::net {
class HttpClient;
}

namespace vessora::telemetry {

// Delivers what a client keeps on disk, one request at a time and in order,
// on a serial queue of its own. An item leaves its storage only once the
// server answered 2xx; any other outcome ends the round, and the next round
// starts `retryInterval` later on the process clock (or sooner, when `kick`
// is called again).
class Courier : public std::enable_shared_from_this<Courier> {
 public:
  struct Item {
    std::string id;
    net::Request request;
  };
  struct Storage {
    // Up to the storage's batch of items, oldest first. Runs on the queue.
    std::function<std::vector<Item>()> pending;
    std::function<void(const std::string& id)> remove;
  };

  static std::shared_ptr<Courier> make(std::string label, Storage storage, net::HttpClient& client,
                                       dispatch::Duration retryInterval);

  // Starts a round unless one is running; at once when called on the
  // courier's queue. Any thread.
  void kick();
  // Runs `work` on the courier's queue, in order with the rounds.
  void perform(std::function<void()> work);
  // Waits until no round is running; false when `timeout` passed first. Not
  // on the courier's queue.
  bool flush(std::chrono::milliseconds timeout);

 private:
  Courier(std::shared_ptr<dispatch::Queue> queue, Storage storage, net::HttpClient& client,
          dispatch::Duration retryInterval);
  void round();
  void send(std::vector<Item> items, std::size_t next);
  void finish(bool failed);

  const std::shared_ptr<dispatch::Queue> queue_;
  const Storage storage_;
  net::HttpClient& client_;
  const dispatch::Duration retryInterval_;
  // Touched on the queue only.
  bool retryScheduled_ = false;
  std::set<std::string> delivered_;

  Mutex mutex_;
  ConditionVariable idle_;
  bool running_ VESSORA_GUARDED_BY(mutex_) = false;
};

}  // namespace vessora::telemetry
