#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The sign-in window's pages with the application's banner.
const std::vector<Page>& signInPages();

}  // namespace vessora::gallery
