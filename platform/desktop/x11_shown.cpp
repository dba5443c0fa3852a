/*
 * Searches the shown windows one by one, by X id or by a point of the root, as the map is keyed by
 * model window.
 */
#include "platform/desktop/x11_shown.h"

#include <algorithm>

namespace vessora::desktop {

std::shared_ptr<appkit::Window> modelFor(const ShownWindows& shown, xcb_window_t id) {
  for (const auto& [key, s] : shown) {
    // Null as well when the model is already gone.
    if (s.id == id) return s.model.lock();
  }
  return nullptr;
}

Shown* shownFor(ShownWindows& shown, xcb_window_t id) {
  for (auto& [key, s] : shown) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

bool insideAny(const ShownWindows& shown, std::int16_t rootX, std::int16_t rootY) {
  return std::any_of(shown.begin(), shown.end(), [&](const auto& entry) {
    const xcb_rectangle_t& g = entry.second.geometry;
    // Right and bottom edges are outside: x 100 with width 50 covers 100 to 149.
    return entry.second.mapped && rootX >= g.x && rootY >= g.y && rootX < g.x + g.width && rootY < g.y + g.height;
  });
}

}  // namespace vessora::desktop
