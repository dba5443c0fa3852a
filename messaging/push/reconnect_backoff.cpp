/*
 * Hands out the delays 1, 2, 4, 8, 16, 32, then 60 s.
 */
#include "messaging/push/reconnect_backoff.h"

#include <algorithm>

namespace vessora {

dispatch::Duration ReconnectBackoff::nextDelay() {
  const auto delay = next_;
  next_ = std::min(next_ * 2, ceiling);
  return delay;
}

}  // namespace vessora
