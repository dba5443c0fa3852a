#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// Each kind of in-window dialog over a screen with its header, the menu
// page, and the welcome sheet.
const std::vector<Page>& overlayPages();

}  // namespace vessora::gallery
