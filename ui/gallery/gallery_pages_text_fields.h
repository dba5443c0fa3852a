#pragma once

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// The rounded and underline input fields: filled, empty with a placeholder,
// being typed in and marked by their owner.
std::shared_ptr<appkit::Window> inputFields(appkit::Size size);

// The server list's search box, empty and with a query.
std::shared_ptr<appkit::Window> searchBoxes(appkit::Size size);

}  // namespace vessora::gallery
