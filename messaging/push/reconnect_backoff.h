#pragma once

#include "platform/dispatch/clock.h"

namespace vessora {

// Delays between attempts to reach an endpoint that keeps failing: 1 s,
// doubling up to 60 s, for as many attempts as it takes. A session that got
// as far as a handshake starts the schedule over.
class ReconnectBackoff {
 public:
  static constexpr dispatch::Duration first = std::chrono::seconds(1);
  static constexpr dispatch::Duration ceiling = std::chrono::seconds(60);
  // How long a request that expects a prompt answer may go unanswered
  // before its socket counts as lost and the schedule takes over.
  static constexpr dispatch::Duration replyDeadline = std::chrono::seconds(10);

  // The delay before the next attempt; each call moves one step on.
  dispatch::Duration nextDelay();
  void reset() { next_ = first; }

 private:
  dispatch::Duration next_ = first;
};

}  // namespace vessora
