#include "platform/desktop/frame_clock.h"

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::desktop {

FrameClock::FrameClock() = default;

FrameClock::~FrameClock() {
  if (running_) dispatch::MainQueue::shared().wakeAt(std::nullopt);
}

void FrameClock::run(dispatch::Duration period) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (dispatch::clock().isManual()) {
    if (*armed_) return;
    *armed_ = true;
    dispatch::MainQueue::shared().asyncAfter(period, [armed = std::weak_ptr<bool>(armed_)] {
      if (auto alive = armed.lock()) *alive = false;
    });
    return;
  }
  const auto step = std::chrono::duration_cast<Steady::duration>(period);
  const auto now = Steady::now();
  if (!running_) {
    running_ = true;
    last_ = now;
  } else if (period == period_ && now >= last_ + step) {
    // The wake came (or is due and this frame stands for it); a main thread
    // that fell behind gets no burst of wakes to catch up.
    last_ += step;
    if (last_ + step <= now) last_ = now;
  }
  period_ = period;
  dispatch::MainQueue::shared().wakeAt(last_ + step);
}

void FrameClock::pause() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!running_) return;
  running_ = false;
  dispatch::MainQueue::shared().wakeAt(std::nullopt);
}

}  // namespace vessora::desktop
