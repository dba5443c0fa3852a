#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/appkit/turning_composition.h"
#include "platform/desktop/x11_composed.h"
#include "platform/quartz/bitmap.h"

namespace vessora::appkit {
class Window;
}

namespace vessora::desktop {

struct Shown;

// The pictures the server holds of windows whose only motion is turning
// layers, and the frames it lays of them. Main thread only.
class X11Pictures {
 public:
  X11Pictures(xcb_connection_t* conn, xcb_screen_t* screen, xcb_gcontext_t gc) : conn(conn), screen(screen), gc(gc) {}
  ~X11Pictures();
  X11Pictures(const X11Pictures&) = delete;
  X11Pictures& operator=(const X11Pictures&) = delete;

  bool compose(Shown& s, appkit::Window& window, double scale, bool wanted);
  void composeFrame(Shown& s);
  void leaveComposition(Shown& s);

 private:
  bool rendersPictures();
  ServerPicture makePicture(const Shown& s, int width, int height, bool alpha, const quartz::Bitmap* pixels);
  static std::vector<xcb_rectangle_t> clipOf(const std::vector<quartz::PixelRect>& bands);
  void clipBack(const Composed& c, const std::vector<xcb_rectangle_t>& clip);
  xcb_render_picture_t solid(xcb_render_color_t colour);
  static std::uint16_t level(double share);
  void layTints(const Composed& c, const appkit::TurningComposition::TintsNow& now, bool overRuns);

  xcb_connection_t* const conn;
  xcb_screen_t* const screen;
  const xcb_gcontext_t gc;
  // Whether the server lays pictures over each other (RENDER): asked once.
  std::optional<bool> renders;
  xcb_render_pictformat_t argbFormat = 0, windowFormat = 0;
  xcb_gcontext_t argbGc = 0;
};

}  // namespace vessora::desktop
