#include "api/network_task.h"

#include "api/network_router_error.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora {
namespace {

// The request's own timeout (30 s for every endpoint) bounds the whole
// transfer, the wait for the first byte included. A short limit on that wait
// would fail every slow server and send the sign-in to the next host; the
// idle limit only ends an answer that began and then stalled.
constexpr double kIdleTimeout = 10.0;

}  // namespace

NetworkTask::NetworkTask(net::Request request, Completion completion, std::string token, net::HttpClient& client)
    : request_(std::move(request)), completion_(std::move(completion)), token_(std::move(token)), client_(client) {}

void NetworkTask::start() {
  net::Request request = request_;
  request.cachePolicy = net::CachePolicy::reloadIgnoringLocalAndRemoteCacheData;
  // Held while the transfer is stored, so its completion cannot take a
  // transfer that is still being registered for a cancelled one.
  MutexLock lock(mutex_);
  task_ = client_.start(std::move(request), net::TransferOptions{.idleTimeout = kIdleTimeout},
                        [weak = weak_from_this()](net::TransferOutcome outcome) {
                          if (auto self = weak.lock()) self->didFinish(std::move(outcome));
                        });
}

void NetworkTask::didFinish(net::TransferOutcome outcome) {
  bool wasCancelled;
  {
    MutexLock lock(mutex_);
    wasCancelled = task_ == nullptr;
    task_ = nullptr;
  }
  if (wasCancelled) {
    completion_(token_, NetworkRouterError::cancelled());
    return;
  }
  Response response{0, outcome.data.value_or(std::string()), std::nullopt, request_, outcome.error};
  if (outcome.response && outcome.response->isHTTP()) {
    response.statusCode = outcome.response->statusCode;
    response.response = std::move(outcome.response);
  }
  completion_(token_, std::move(response));
}

void NetworkTask::stub(double delay, std::optional<std::string> data) {
  auto answer = [weak = weak_from_this(), data = std::move(data)] {
    auto self = weak.lock();
    if (!self) return;
    self->completion_(self->token_, Response{0, data.value_or(std::string()), std::nullopt, self->request_});
  };
  if (delay <= 0) {
    answer();
    return;
  }
  dispatch::Queue::global().asyncAfter(dispatch::seconds(delay), std::move(answer));
}

void NetworkTask::cancel() {
  std::shared_ptr<net::Transfer> transfer;
  {
    MutexLock lock(mutex_);
    transfer = std::move(task_);
    task_ = nullptr;
  }
  if (transfer) transfer->cancel();
}

}  // namespace vessora
