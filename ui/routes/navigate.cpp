/*
 * Keeps one process-wide destination for routes. Posting only queues a block on the main queue,
 * and the block looks the destination up when it runs, so a route goes to whatever is installed by
 * then.
 */
#include "ui/routes/navigate.h"

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {
namespace {

// Read and written on the main thread only.
std::function<void(const Route&)>& routeDestination() {
  static std::function<void(const Route&)> value;
  return value;
}

}  // namespace

void navigate(Route route) {
  dispatch::Queue::main().async([route = std::move(route)] {
    if (const auto& handle = routeDestination()) handle(route);
  });
}

void setRouteDestination(std::function<void(const Route&)> destination) {
  VESSORA_ASSERT_MAIN_QUEUE();
  routeDestination() = std::move(destination);
}

}  // namespace vessora
