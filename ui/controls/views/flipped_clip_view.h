#pragma once

#include "platform/appkit/scroll_view.h"

namespace vessora {

// A clip view that lays its document out from the top and leaves the
// background to whatever is behind it.
class FlippedClipView : public appkit::ClipView {
 public:
  using appkit::ClipView::ClipView;
  bool isFlipped() const override { return true; }

 protected:
  void setUp() override {
    appkit::ClipView::setUp();
    setDrawsBackground(false);
  }
};

}  // namespace vessora
