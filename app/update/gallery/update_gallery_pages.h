#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The update window: a new version with its notes (a few, and more than
// the box holds), and the answers to a check that found nothing new or
// failed.
const std::vector<Page>& updatePages();

}  // namespace vessora::gallery
