/*
 * Makes popup menu rows in three forms, each starting from a default item, so whatever a maker
 * does not set keeps the default declared in the header, enabled among them.
 */
#include "ui/controls/windows/window_menu_item.h"

namespace vessora {

WindowMenuItem WindowMenuItem::general(std::string title, std::shared_ptr<const quartz::Image> image,
                                       appkit::ViewPtr customView, bool isSelectable, std::function<void()> action) {
  WindowMenuItem item;
  item.title = std::move(title);
  item.image = std::move(image);
  item.customView = std::move(customView);
  item.isSelectable = isSelectable;
  item.action = std::move(action);
  return item;
}

WindowMenuItem WindowMenuItem::custom(appkit::ViewPtr view) {
  WindowMenuItem item;
  item.customView = std::move(view);
  item.isSelectable = false;
  return item;
}

WindowMenuItem WindowMenuItem::separator() {
  WindowMenuItem item;
  item.isSelectable = false;
  item.isSeparator = true;
  return item;
}

std::string WindowMenuItem::debugDescription() const {
  // Tested before the title is read, so a separator reports only its kind even if someone gave it
  // a title.
  if (isSeparator) return "separator";
  return "title: " + title + ", id: " + id.string();
}

}  // namespace vessora
