#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The message list (empty, with Markdown messages, with unread ones) and the
// banner in each of its looks.
const std::vector<Page>& notificationPages();

}  // namespace vessora::gallery
