#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/appkit/types.h"
#include "platform/appkit/window_renderer.h"
#include "platform/desktop/x11_composed.h"
#include "platform/desktop/x11_shared_image.h"
#include "platform/quartz/bitmap.h"

namespace vessora::appkit {
class Window;
}

namespace vessora::desktop {

// A model window as its X window shows it.
struct Shown {
  std::weak_ptr<appkit::Window> model;
  xcb_window_t id = 0;
  xcb_rectangle_t geometry{};
  bool mapped = false;
  bool popup = false;
  std::optional<appkit::Cursor> cursor;
  // What the server holds, 0x00RRGGBB: in memory it maps too when it can
  // (`shared`), else in `pixels`, which always has the size.
  quartz::Bitmap pixels;
  std::unique_ptr<SharedImage> shared;

  std::uint32_t* held() { return shared ? shared->data() : pixels.pixels.data(); }
  appkit::WindowPainter painter;
  std::unique_ptr<Composed> composed;
  // The change count of the layers at the last frame, and one at which the
  // window's motion could not be composed.
  std::optional<std::uint64_t> lastChanges, uncomposable;
};

using ShownWindows = std::map<const appkit::Window*, Shown>;

std::shared_ptr<appkit::Window> modelFor(const ShownWindows& shown, xcb_window_t id);
Shown* shownFor(ShownWindows& shown, xcb_window_t id);
// Whether a point of the root window lies in a mapped window of ours.
bool insideAny(const ShownWindows& shown, std::int16_t rootX, std::int16_t rootY);

}  // namespace vessora::desktop
