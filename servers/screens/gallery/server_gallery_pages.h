#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The server list (free and premium plans, searching, nothing found), its
// sort panel, and the main screen's selected-location panel.
const std::vector<Page>& serverPages();

}  // namespace vessora::gallery
