#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The sign-in window with each of its contents in their main states.
const std::vector<Page>& accountPages();

}  // namespace vessora::gallery
