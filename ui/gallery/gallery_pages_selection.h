#pragma once

#include <memory>

#include "platform/appkit/window.h"

namespace vessora::gallery {

// Pages of the choosing controls.
std::shared_ptr<appkit::Window> segmentedControls(appkit::Size size);
std::shared_ptr<appkit::Window> switches(appkit::Size size);
std::shared_ptr<appkit::Window> radioButtons(appkit::Size size);

}  // namespace vessora::gallery
