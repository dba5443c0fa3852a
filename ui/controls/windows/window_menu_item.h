#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/view.h"
#include "platform/base/uuid.h"
#include "platform/quartz/image.h"

namespace vessora {

// One row of the popup menu: a title with an optional image, a row hosting
// a caller's view, or a separator line. Copies are the same row: they share
// the id the menu remembers its selection by.
struct WindowMenuItem {
  bool isEnabled = true;
  UUID id;
  std::function<void()> action;
  std::string title;
  std::shared_ptr<const quartz::Image> image;
  // For the item's creator; the menu does not consult it.
  bool isSelectable = true;
  // When present, the row only hosts this view.
  appkit::ViewPtr customView;
  bool isSeparator = false;

  static WindowMenuItem general(std::string title, std::shared_ptr<const quartz::Image> image,
                                appkit::ViewPtr customView, bool isSelectable, std::function<void()> action);
  static WindowMenuItem custom(appkit::ViewPtr view);
  static WindowMenuItem separator();

  std::string debugDescription() const;
};

}  // namespace vessora
