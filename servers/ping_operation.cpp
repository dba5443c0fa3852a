#include "servers/ping_operation.h"

#include <arpa/inet.h>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora {

namespace {

// Errors that mean the request never left: its duration is the short time
// to the failure, not a round trip. A response made from a received
// datagram is a round trip whatever its error: a reply whose checksum field
// is zero fails the check with the same error a request that could not be
// built does, yet it came from a live host.
bool requestNeverLeft(const PingResponse& response) {
  if (!response.error || response.byteCount) return false;
  switch (response.error->kind) {
    case PingError::Kind::requestError:
    case PingError::Kind::requestTimeout:
    case PingError::Kind::unexpectedPayloadLength:
    case PingError::Kind::checksumOutOfBounds:
      return true;
    default:
      return false;
  }
}

}  // namespace

dispatch::Queue& PingEnvironment::queue() const { return callbackQueue ? *callbackQueue : dispatch::Queue::global(); }

PingConfiguration catalogueCheckConfiguration() { return PingConfiguration{0.5, 5.0, std::nullopt, 16}; }

PingOperation::PingOperation(std::shared_ptr<PingOperationRecord> record, PingEnvironment environment)
    : record_(std::move(record)), environment_(std::move(environment)) {}

void PingOperation::main() {
  if (isCancelled()) {
    record_->setCancelled();
    return;
  }
  auto host = record_->host();
  // The queue starts its pings one after another on one thread, which an
  // address costs nothing; a name may keep a resolver waiting for seconds,
  // so its lookup takes a thread of its own.
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
    ping(host, environment_.resolve(host));
    return;
  }
  environment_.queue().async([self = std::static_pointer_cast<PingOperation>(shared_from_this()),
                              host = std::move(host)] {
    if (self->isCancelled()) {
      self->record_->setCancelled();
      return;
    }
    self->ping(host, self->environment_.resolve(host));
  });
}

void PingOperation::ping(const std::string& host, const Result<sockaddr_in>& address) {
  auto pinger = address.isSuccess()
                    ? ICMPPinger::make({host, *address}, catalogueCheckConfiguration(), environment_.queue(),
                                       environment_.openSocket)
                    : Result<std::shared_ptr<ICMPPinger>>(address.error());
  if (pinger.isFailure()) {
    record_->setCancelled();
    setState(State::finished);
    return;
  }
  auto strongPinger = *pinger;
  strongPinger->setTargetCount(1);
  std::weak_ptr<Operation> weak = weak_from_this();
  strongPinger->setObserver([weak](const PingResponse& response) {
    if (auto self = std::static_pointer_cast<PingOperation>(weak.lock())) self->handleResponse(response);
  });
  {
    MutexLock lock(mutex_);
    pinger_ = strongPinger;
  }
  if (!strongPinger->hasSocket() && strongPinger->openSocket().isFailure()) {
    {
      MutexLock lock(mutex_);
      pinger_.reset();
    }
    record_->setUnreachable();
    setState(State::finished);
    return;
  }
  // The socket is open, so starting cannot fail.
  (void)strongPinger->start();
}

void PingOperation::handleResponse(const PingResponse& response) {
  if (response.duration && !requestNeverLeft(response)) durations_.push_back(*response.duration);
  if (response.sequenceNumber != 0) return;

  double latency = 0.0;
  for (double duration : durations_) latency += duration * 100 / static_cast<double>(durations_.size());
  latency /= 100;

  std::shared_ptr<ICMPPinger> pinger;
  {
    MutexLock lock(mutex_);
    pinger = std::exchange(pinger_, nullptr);
  }
  if (pinger) pinger->stop(true);
  // A request that never left, or an answer without a time, says nothing
  // about the server's speed: it must not pass for the fastest.
  if (durations_.empty()) {
    record_->setUnreachable();
  } else {
    record_->setLatency(latency);
  }
  setState(State::finished);
}

void PingOperation::cancel() {
  std::shared_ptr<ICMPPinger> pinger;
  {
    MutexLock lock(mutex_);
    pinger = std::exchange(pinger_, nullptr);
  }
  if (pinger) {
    pinger->stop(true);
    record_->setCancelled();
  }
  AsyncOperation::cancel();
}

}  // namespace vessora
