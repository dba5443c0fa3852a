#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

// Delayed perform requests on the main run loop, keyed by target identity and
// an action name so that earlier requests can be cancelled. The request keeps
// its target alive until it has run or was cancelled.
void performAfterDelay(std::shared_ptr<void> target, std::string action, Duration delay, Work work);

// Cancels every pending request for `target` and `action`; an empty action
// cancels all of the target's requests. Main thread only.
void cancelPreviousPerformRequests(const void* target, std::string_view action = {});

}  // namespace vessora::dispatch
