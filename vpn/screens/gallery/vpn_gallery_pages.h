#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The main screen's traffic strip and kill-switch row in their states, and
// the kill switch's help.
const std::vector<Page>& vpnPanelPages();

}  // namespace vessora::gallery
