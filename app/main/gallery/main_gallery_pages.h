#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The main screen in the popover: disconnected, connecting, connected and
// after a failed catalogue load.
const std::vector<Page>& mainScreenPages();

}  // namespace vessora::gallery
