#pragma once

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The window frames: top bar, rounded backgrounds and the corner sets.
std::shared_ptr<appkit::Window> frames(appkit::Size size);

// A popup menu with a disabled row and a separator between its rows.
std::shared_ptr<appkit::Window> menuWithSeparator(appkit::Size size);

}  // namespace vessora::gallery
