#pragma once

#include "platform/appkit/button.h"
#include "platform/appkit/types.h"

namespace vessora {

// Where a layer-drawn button puts its image and its title, measured from
// the top-left corner (the buttons are flipped).
struct ButtonPlacement {
  appkit::ImagePosition position;
  bool hugsTitle;
  double spacing;
  appkit::Size bounds;
  appkit::Size image;
  appkit::Size title;

  appkit::Point imageOrigin() const;
  appkit::Point titleOrigin() const;
};

}  // namespace vessora
