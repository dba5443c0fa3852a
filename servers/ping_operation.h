#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/async/async_operation.h"
#include "platform/base/thread_annotations.h"
#include "servers/icmp/icmp_pinger.h"
#include "servers/server_ping_record.h"

namespace vessora {

// Where ping operations get their sockets, names and callback queue; tests
// put a fake socket and the main queue here.
struct PingEnvironment {
  // The pingers' callback queue, where name lookups run too; the global
  // concurrent queue when null.
  dispatch::Queue* callbackQueue = nullptr;
  ICMPPinger::SocketOpener openSocket = net::openIcmpEchoSocket;
  std::function<Result<sockaddr_in>(const std::string&)> resolve = ICMPPinger::Destination::resolveIPv4;

  dispatch::Queue& queue() const;
};

// The configuration every ping of the catalogue uses.
PingConfiguration catalogueCheckConfiguration();

// One echo request to one record's server.
class PingOperation final : public AsyncOperation {
 public:
  PingOperation(std::shared_ptr<PingOperationRecord> record, PingEnvironment environment = {});

  void main() override;
  void cancel() override;

 private:
  // Pings the resolved host.
  void ping(const std::string& host, const Result<sockaddr_in>& address);
  void handleResponse(const PingResponse& response);

  const std::shared_ptr<PingOperationRecord> record_;
  const PingEnvironment environment_;
  Mutex mutex_;  // the pinger is dropped by the observer and by cancel
  std::shared_ptr<ICMPPinger> pinger_ VESSORA_GUARDED_BY(mutex_);
  std::vector<double> durations_;  // touched only by the observer
};

}  // namespace vessora
