#include "platform/desktop/x11_frame_pacing.h"

#include <algorithm>

#include "platform/appkit/window.h"
#include "platform/quartz/frame_rate.h"
#include "platform/quartz/layer.h"

namespace vessora::desktop {
namespace {

// The most frames a second anything is drawn at, what screens show.
constexpr double kMostFramesPerSecond = 60;

}  // namespace

void X11FramePacing::pace(const std::vector<std::shared_ptr<appkit::Window>>& wanted, double scale) {
  // The rate stands while no layer changes and the same windows show.
  const std::uint64_t changes = quartz::layerChangeCount();
  const bool sameWindows = rateFor_ && std::equal(wanted.begin(), wanted.end(), rateFor_->second.begin(),
                                                 rateFor_->second.end(),
                                                 [](const auto& w, const appkit::Window* was) { return w.get() == was; });
  if (!sameWindows || rateFor_->first != changes) {
    rate_ = 0;
    std::pair<std::uint64_t, std::vector<const appkit::Window*>> key{changes, {}};
    for (const auto& w : wanted) {
      rate_ = std::max(rate_, quartz::visibleFrameRate(*w->layer(), scale, kMostFramesPerSecond));
      key.second.push_back(w.get());
    }
    rateFor_ = std::move(key);
  }
  if (rate_ > 0) {
    frames_.run(dispatch::seconds(1 / rate_));
  } else {
    frames_.pause();
  }
}

}  // namespace vessora::desktop
