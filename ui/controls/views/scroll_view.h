#pragma once

#include "platform/appkit/scroll_view.h"

namespace vessora {

// A scroll view whose wheel scrolling can be switched off, for lists that
// are only as tall as their rows. A switched-off wheel is swallowed here:
// handing it on would scroll whatever encloses the list instead.
class ScrollView : public appkit::ScrollView {
 public:
  using appkit::ScrollView::ScrollView;

  bool isScrollingEnabled = true;

  void scrollWheel(const appkit::Event& event) override {
    if (isScrollingEnabled) appkit::ScrollView::scrollWheel(event);
  }
};

}  // namespace vessora
