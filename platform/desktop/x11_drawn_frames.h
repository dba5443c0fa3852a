#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/quartz/bitmap.h"
#include "platform/quartz/renderer.h"

namespace vessora::appkit {
class Window;
}

namespace vessora::desktop {

struct Shown;

// The frames we draw of the windows, and what the server holds of them:
// only the bands that changed are sent, from memory the server maps too
// while it takes it. Main thread only.
class X11DrawnFrames {
 public:
  // `sharesMemory`: whether the server maps memory we hand it.
  X11DrawnFrames(xcb_connection_t* conn, std::uint8_t depth, xcb_gcontext_t gc, bool sharesMemory)
      : conn(conn), depth(depth), gc(gc), sharesMemory(sharesMemory) {}

  void paintDrawn(Shown& s, appkit::Window& window, double scale, bool drawsWhole, bool keepsStill);
  void upload(Shown& s, int x, int y, int width, int height);
  void offerMemory(Shown& s, int width, int height);

 private:
  void hold(Shown& s, int width, int height);
  void sendChanged(Shown& s, const quartz::Bitmap& now, quartz::PixelRect area, bool all);

  xcb_connection_t* const conn;
  const std::uint8_t depth;
  const xcb_gcontext_t gc;
  bool sharesMemory;
};

}  // namespace vessora::desktop
