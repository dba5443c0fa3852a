/*
 * Posts routes through a slot that a navigator shares with its copies. The queued block holds the
 * slot rather than the navigator, so a route outlives the object that posted it and meets the
 * destination set when its turn comes.
 */
#include "ui/routes/navigator.h"

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

// Read and written on the main thread only.
struct Navigator::Slot {
  Destination destination;
};

Navigator::Navigator() : slot_(std::make_shared<Slot>()) {}

Navigator::Navigator(Destination destination) : slot_(std::make_shared<Slot>(Slot{std::move(destination)})) {}

void Navigator::navigate(Route route) const {
  dispatch::Queue::main().async([slot = slot_, route = std::move(route)] {
    if (slot->destination) slot->destination(route);
  });
}

void Navigator::setDestination(Destination destination) const {
  VESSORA_ASSERT_MAIN_QUEUE();
  slot_->destination = std::move(destination);
}

}  // namespace vessora
