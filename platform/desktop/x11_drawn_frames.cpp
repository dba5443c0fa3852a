#include "platform/desktop/x11_drawn_frames.h"

#include <algorithm>
#include <cstring>

#include "platform/appkit/window.h"
#include "platform/desktop/x11_presenter.h"
#include "platform/desktop/x11_shared_image.h"
#include "platform/desktop/x11_shown.h"

namespace vessora::desktop {
namespace {

// Rows sent in one piece when only part of a window changed: small enough
// that a one-line change stays a small upload.
constexpr int kBandRows = 16;

}  // namespace

// Sends a rectangle of what the server is to hold.
void X11DrawnFrames::upload(Shown& s, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (s.shared) {
    s.shared->put(s.id, gc, depth, x, y, width, height);
    return;
  }
  putRows(conn, s.id, gc, depth, x, y, width, height, s.pixels.pixels.data(), s.pixels.width);
}

void X11DrawnFrames::paintDrawn(Shown& s, appkit::Window& window, double scale, bool drawsWhole, bool keepsStill) {
  s.painter.setDrawsWhole(drawsWhole);
  s.painter.setKeepsStill(keepsStill);
  auto drawn = s.painter.draw(window, scale);
  if (!drawn) return;
  appkit::WindowFrame frame = std::move(drawn).value();
  for (auto& p : frame.pixels.pixels) p = X11Presenter::onBackdrop(p);
  if (frame.whole) {
    const bool fresh = frame.pixels.width != s.pixels.width || frame.pixels.height != s.pixels.height;
    if (fresh) hold(s, frame.pixels.width, frame.pixels.height);
    sendChanged(s, frame.pixels, {0, 0, frame.pixels.width, frame.pixels.height}, fresh);
  } else if (!frame.area.isEmpty() && s.pixels.width > 0) {
    sendChanged(s, frame.pixels, frame.area, false);
  }
}

// Room for what the server is to hold of a window of that size.
void X11DrawnFrames::hold(Shown& s, int width, int height) {
  if (!s.shared || s.shared->width() != width || s.shared->height() != height) offerMemory(s, width, height);
  s.pixels = {width, height, {}};
  if (s.shared && !s.shared->accepted()) {
    s.shared.reset();
    // Refused once, refused for good: no round trip for each window.
    sharesMemory = false;
  }
  if (!s.shared) s.pixels.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void X11DrawnFrames::offerMemory(Shown& s, int width, int height) {
  s.shared.reset();
  if (!sharesMemory) return;
  s.shared = SharedImage::offer(conn, width, height);
  sharesMemory = s.shared != nullptr;
}

// Takes the pixels of `area` (`now` holds just them) into what the server
// holds and sends, band by band, the part that differs; `all` when the
// server holds none of it yet.
void X11DrawnFrames::sendChanged(Shown& s, const quartz::Bitmap& now, quartz::PixelRect area, bool all) {
  const int keptWidth = s.pixels.width;
  std::uint32_t* const kept = s.held();
  if (all) {
    // Nothing to compare against: the rows are copied and go in one put.
    for (int r = 0; r < area.height; ++r) {
      std::memcpy(&kept[static_cast<std::size_t>(area.y + r) * static_cast<std::size_t>(keptWidth) +
                        static_cast<std::size_t>(area.x)],
                  &now.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(area.width)],
                  static_cast<std::size_t>(area.width) * sizeof(std::uint32_t));
    }
    upload(s, area.x, area.y, area.width, area.height);
    return;
  }
  for (int top = 0; top < area.height; top += kBandRows) {
    const int rows = std::min(kBandRows, area.height - top);
    int left = area.width, right = -1;
    for (int r = top; r < top + rows; ++r) {
      const std::uint32_t* from = &now.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(area.width)];
      std::uint32_t* to = &kept[static_cast<std::size_t>(area.y + r) * static_cast<std::size_t>(keptWidth) +
                                       static_cast<std::size_t>(area.x)];
      for (int c = 0; c < area.width; ++c) {
        if (from[c] != to[c]) {
          left = std::min(left, c);
          right = std::max(right, c);
          to[c] = from[c];
        }
      }
    }
    if (right >= left) upload(s, area.x + left, area.y + top, right - left + 1, rows);
  }
}

}  // namespace vessora::desktop
