#pragma once

#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The preferences window on each of its panes, the logs pane's notice of a
// failed save, and the toolbar-style container in both of its styles.
const std::vector<Page>& preferencesPages();

}  // namespace vessora::gallery
