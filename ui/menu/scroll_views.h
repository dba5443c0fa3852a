#pragma once

#include "platform/appkit/scroll_view.h"

namespace vessora {

// A scroll view whose wheel scrolling can be switched off, for lists that
// are only as tall as their rows.
class ScrollView : public appkit::ScrollView {
 public:
  using appkit::ScrollView::ScrollView;
  bool isScrollingEnabled = true;
  void scrollWheel(const appkit::Event& event) override {
    if (isScrollingEnabled) appkit::ScrollView::scrollWheel(event);
  }
};

// A clip view whose document starts at its top.
class FlippedClipView : public appkit::ClipView {
 public:
  using appkit::ClipView::ClipView;
  bool isFlipped() const override { return true; }
};

}  // namespace vessora
