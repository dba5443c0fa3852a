#pragma once

#include <memory>

#include "platform/appkit/view.h"

namespace vessora {

// One segment of the segmented control: its natural size and the views it
// shows while not selected and while selected.
class SegmentedControlSegment {
 public:
  virtual ~SegmentedControlSegment() = default;
  virtual appkit::Size intrinsicContentSize() = 0;
  virtual std::shared_ptr<appkit::View> normalView() = 0;
  virtual std::shared_ptr<appkit::View> selectedView() = 0;
};

}  // namespace vessora
