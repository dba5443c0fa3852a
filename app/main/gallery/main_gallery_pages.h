#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The main screen in the popover: disconnected, connecting, connected,
// after a failed catalogue load and after a failed attempt; with the
// longest place names and address; over quota; and for a premium account.
const std::vector<Page>& mainScreenPages();

}  // namespace vessora::gallery
