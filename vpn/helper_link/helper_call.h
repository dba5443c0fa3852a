#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/async/future.h"
#include "intercomm/intercomm_link.h"
#include "platform/dispatch/clock.h"

namespace vessora {

class CometLogger;

// A helper request that got no reply in time; carried inside
// XPCCommonClientError::proxy.
struct HelperCallTimedOut {
  std::string selector;
  std::string description() const { return "no reply to " + selector + " in time"; }
  bool operator==(const HelperCallTimedOut&) const = default;
};

// One request to a helper in flight. It ends once: with the reply, with the
// link's failure or after its time limit, whichever comes first; the link
// holds it until then.
class HelperCall {
 public:
  HelperCall(std::string selector, std::function<void(const Error&)> failure)
      : selector_(std::move(selector)), failure_(std::move(failure)) {}

  // True for the one caller that gets to end the call.
  bool end() { return !ended_.exchange(true); }
  void fail(const Error& error) {
    if (end()) failure_(error);
  }
  const std::string& selector() const { return selector_; }

  // Fails `call` with HelperCallTimedOut after `limit` unless it ended.
  static void limitInTime(const std::shared_ptr<HelperCall>& call, dispatch::Duration limit);
  // The error handler of a proxy made for this call alone: a failure on the
  // link is logged to `logger` (when there is one) and fails the call with
  // XPCCommonClientError::proxy.
  static intercomm::ProxyErrorHandler failOnLinkError(const std::shared_ptr<HelperCall>& call, CometLogger* logger);

 private:
  const std::string selector_;
  const std::function<void(const Error&)> failure_;
  std::atomic<bool> ended_ = false;
};

// Hands a helper's reply to the caller unless the call already ended.
template <typename T>
struct HelperReply {
  void operator()(T value) const {
    if (call->end()) complete(std::move(value));
  }
  void fail(Error error) const {
    if (call->end()) complete(std::move(error));
  }

  std::shared_ptr<HelperCall> call;
  typename Future<T>::Complete complete;
};

}  // namespace vessora
