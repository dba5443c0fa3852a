#pragma once

#include "platform/dispatch/queue.h"

namespace vessora::dispatch::detail {

// Worker threads behind every non-main queue. It grows when all workers are
// busy (work that blocks in `sync` must not starve the rest) up to a cap.
void submitToPool(Work work);

}  // namespace vessora::dispatch::detail
