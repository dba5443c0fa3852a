#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/base/descriptor.h"

namespace vessora::net {

// Tells when the kernel gains an address or a route, the moment a network
// that was gone comes back. Reads the kernel's routing notices on a thread
// of its own and calls `gained` there, once for each batch of notices.
class NetworkChangeMonitor {
 public:
  // Null when the kernel's notices cannot be subscribed to.
  static std::unique_ptr<NetworkChangeMonitor> start(std::function<void()> gained);
  // Stops and joins the thread; `gained` is not called once it returns.
  ~NetworkChangeMonitor();

  NetworkChangeMonitor(const NetworkChangeMonitor&) = delete;
  NetworkChangeMonitor& operator=(const NetworkChangeMonitor&) = delete;

 private:
  NetworkChangeMonitor(Descriptor socket, Descriptor wake, std::function<void()> gained);
  void run();

  Descriptor socket_;
  Descriptor wake_;
  std::function<void()> gained_;
  std::thread thread_;
};

}  // namespace vessora::net
