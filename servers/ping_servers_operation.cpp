/*
 * Takes the server records from the conversion stage it depends on and pings them through its own
 * operation queue. main() fills the queue while it is suspended and then releases it; each ping's
 * completion block reports progress and counts down, and the last one finishes the stage.
 */
#include "platform/base/thread_annotations.h"
#include "servers/ping_servers_operation.h"

namespace vessora {

PingServersOperation::PingServersOperation(Progress progress, PingEnvironment environment)
    : progress_(std::move(progress)), environment_(std::move(environment)), queue_("servers.ping") {
  queue_.setMaxConcurrentOperationCount(kMaxConcurrentPings);
  // Held back until main() has added every ping, since progress is worked out from the number of
  // operations still queued.
  queue_.setSuspended(true);
}

// Empty until main() has accepted a non-empty list. It is set before the pings run, so a value
// here does not mean they are done.
std::optional<MainOperationsResult> PingServersOperation::result() const {
  MutexLock lock(mutex_);
  return result_;
}

void PingServersOperation::main() {
  if (isCancelled()) {
    setState(State::finished);
    return;
  }
  const auto dependencies = this->dependencies();
  const auto* convert = dependencies.empty()
                            ? nullptr
                            : dynamic_cast<const ConvertingServersOperationOutput*>(dependencies.front().get());
  const auto converted = convert ? convert->result() : std::nullopt;
  // With no records no completion block would ever run, so the stage has to finish here; this also
  // keeps the progress division away from zero.
  if (!converted || !converted->serverRecords || converted->serverRecords->empty()) {
    setState(State::finished);
    return;
  }
  {
    MutexLock lock(mutex_);
    result_ = converted;
  }
  const auto& records = *converted->serverRecords;
  serversCount_ = records.size();
  remaining_ = records.size();

  // The sweep's sockets are opened as one batch: the system is asked once,
  // not for every host, whether it grants datagram sockets.
  PingEnvironment environment = environment_;
  using Opener = decltype(&net::openIcmpEchoSocket);
  // Matches only the default opener, so one supplied by a test stays in place.
  if (const auto* opener = environment.openSocket.target<Opener>(); opener && *opener == &net::openIcmpEchoSocket) {
    environment.openSocket = [batch = std::make_shared<net::IcmpEchoSocketBatch>()](
                                 const net::EchoSocketOptions& options, net::DatagramReceiver receive) {
      return batch->open(options, std::move(receive));
    };
  }
  std::weak_ptr<Operation> weak = weak_from_this();
  for (const auto& record : records) {
    auto ping = std::make_shared<PingOperation>(std::make_shared<ServerPingRecord>(record.server), environment);
    // Weak, because the stage owns the queue that holds these pings.
    ping->setCompletionBlock([weak] {
      if (auto self = std::static_pointer_cast<PingServersOperation>(weak.lock())) self->pingFinished();
    });
    queue_.addOperation(ping);
  }
  queue_.setSuspended(false);
}

void PingServersOperation::pingFinished() {
  if (progress_) {
    const auto queued = static_cast<double>(queue_.operationCount());
    // With 100 servers and 25 operations still queued, this reports 0.75.
    progress_(1.0 - queued / static_cast<double>(serversCount_.load()));
  }
  // Counted down after the report, so the last progress call has returned before the stage
  // finishes. The atomic decrement lets exactly one callback see zero.
  if (--remaining_ == 0) setState(State::finished);
}

void PingServersOperation::cancel() {
  queue_.cancelAllOperations();
  queue_.setSuspended(true);
  AsyncOperation::cancel();
}

}  // namespace vessora
