#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "platform/appkit/turning_composition.h"
#include "platform/quartz/renderer.h"

namespace vessora::desktop {

// A picture the server holds, of a pixmap of our own.
struct ServerPicture {
  xcb_pixmap_t pixmap = 0;
  xcb_render_picture_t picture = 0;
};

// The pictures of a window whose only motion is turning layers, on the
// server, which lays them over each other for each frame: a frame is a few
// requests, where drawing it costs us the pixels and the server their copy.
// What it shows is drawn in `back` first, so the window never shows a
// frame half laid.
struct Composed {
  xcb_connection_t* conn = nullptr;
  appkit::TurningComposition plan;
  ServerPicture below, above, back, belowLit;
  std::vector<ServerPicture> runs, tints;
  // Each run's clip, as the server takes it; and those of what lies under
  // the tints and of each tint.
  std::vector<std::vector<xcb_rectangle_t>> clips, tintClips;
  std::vector<xcb_rectangle_t> belowClip;
  // Where `above` has ink, and where `belowLit` differs from `below`: a
  // picture laid over the whole area costs the server every pixel of it,
  // on every frame, however few it changes.
  quartz::PixelRect aboveBox, litBox;
  // Where frames differ when only the runs move (no tints): the box of
  // the discs their ink sweeps. Once the whole area is laid, a frame lays
  // and shows only that box; the rest of `back` and of the window holds
  // from before (an exposed window gets it back from the frame drawn
  // before composing, which is `below` there). One rectangle: a clip or a
  // copy of many costs the server more per request than the pixels saved.
  std::optional<xcb_rectangle_t> moving;
  bool laid = false;

  ~Composed() {
    for (const ServerPicture* p : all()) {
      if (p->picture) xcb_render_free_picture(conn, p->picture);
      if (p->pixmap) xcb_free_pixmap(conn, p->pixmap);
    }
  }
  std::vector<const ServerPicture*> all() const {
    std::vector<const ServerPicture*> out{&below, &above, &back, &belowLit};
    for (const auto& run : runs) out.push_back(&run);
    for (const auto& tint : tints) out.push_back(&tint);
    return out;
  }
};

}  // namespace vessora::desktop
