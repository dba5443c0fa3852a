#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The shell's pictures: the status item's menu, the docked popover and the
// undocked window with the header.
const std::vector<Page>& shellPages();

}  // namespace vessora::gallery
