#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/view.h"
#include "platform/base/uuid.h"
#include "platform/quartz/image.h"

namespace vessora {

// One item of the popup menu.
struct WindowMenuItem {
  bool isEnabled = true;
  UUID id;
  std::function<void()> action;
  std::string title;
  std::shared_ptr<const quartz::Image> image;
  bool isSelectable = true;
  // When present, the row only hosts this view.
  appkit::ViewPtr customView;
  bool isSeparator = false;
};

}  // namespace vessora
