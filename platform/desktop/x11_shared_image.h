#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vessora::desktop {

// Memory the X server maps too: pixels put from it cross no socket, which
// costs both sides a copy of every changed band a frame.
class SharedImage {
 public:
  // Null when no memory could be made. The server's answer is read by
  // `accepted`: a window's memory is offered as the window is made, and the
  // round trip passes while its first frame is drawn.
  static std::unique_ptr<SharedImage> offer(xcb_connection_t* conn, int width, int height);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // Whether the server took the memory: waits for its answer the first time.
  bool accepted();

  int width() const { return width_; }
  int height() const { return static_cast<int>(bytes_ / 4 / static_cast<std::size_t>(width_)); }
  std::uint32_t* data() const { return data_; }
  // Has the server put the rectangle of this memory on `drawable`, at the
  // same place. The server reads it when it comes to the request, perhaps
  // after a newer frame wrote there: it then shows that frame's pixels,
  // which the newer frame's own put shows anyway.
  void put(xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth, int x, int y, int width, int height);

 private:
  struct Answer {
    xcb_void_cookie_t attached;
    xcb_get_input_focus_cookie_t after;
  };
  SharedImage(xcb_connection_t* conn, xcb_shm_seg_t segment, std::uint32_t* data, std::size_t bytes, int width,
              Answer answer)
      : conn_(conn), segment_(segment), data_(data), bytes_(bytes), width_(width), answer_(answer) {}

  xcb_connection_t* conn_;
  xcb_shm_seg_t segment_;
  std::uint32_t* data_;
  std::size_t bytes_;
  int width_;
  std::optional<Answer> answer_;
  bool refused_ = false;
};

// Puts rows of 32-bit pixels on a drawable through the socket, in requests
// the server takes.
void putRows(xcb_connection_t* conn, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth, int x, int y,
             int width, int height, const std::uint32_t* pixels, int stride);

}  // namespace vessora::desktop
