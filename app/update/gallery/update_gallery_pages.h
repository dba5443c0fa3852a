#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The update window: a new version with its notes, and the answer to a
// check that found nothing new.
const std::vector<Page>& updatePages();

}  // namespace vessora::gallery
