/*
 * Gets window pixels to the X server by two routes: a memory file mapped on both sides, or image
 * requests that carry the rows themselves. `offer` makes and maps the file and sends the
 * attachment without waiting; `accepted` settles the answer later, and the destructor drops an
 * answer nobody read. `putRows` uses none of that state and works from the caller's pixels.
 */
#include "platform/desktop/x11_shared_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vessora::desktop {

std::unique_ptr<SharedImage> SharedImage::offer(xcb_connection_t* conn, int width, int height) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  const int fd = memfd_create("vessora-window", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // Every page made at once: a window's first frame writes them all, and
  // a fault for each cost it more than the copy itself.
  void* data = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                   ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
                   : MAP_FAILED;
  if (data == MAP_FAILED) {
    // xcb has not been given the descriptor yet, so it is still ours to close.
    close(fd);
    return nullptr;
  }
  const xcb_shm_seg_t segment = xcb_generate_id(conn);
  // xcb hands the descriptor over and closes it.
  const xcb_void_cookie_t answer = xcb_shm_attach_fd_checked(conn, segment, fd, 1);
  // The attachment has no reply of its own: without a later request that
  // has one, checking it would send a request for one and wait for it.
  const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(conn);
  return std::unique_ptr<SharedImage>(
      new SharedImage(conn, segment, static_cast<std::uint32_t*>(data), bytes, width, Answer{answer, after}));
}

SharedImage::~SharedImage() {
  if (answer_) {
    xcb_discard_reply(conn_, answer_->attached.sequence);
    xcb_discard_reply(conn_, answer_->after.sequence);
  }
  // A refused segment names nothing at the server, and detaching it would only raise another
  // error.
  if (!refused_) xcb_shm_detach(conn_, segment_);
  munmap(data_, bytes_);
}

bool SharedImage::accepted() {
  if (answer_) {
    // The focus request went out after the attachment, so once its reply is here an error for the
    // attachment has arrived too, and the check below needs no round trip of its own.
    std::free(xcb_get_input_focus_reply(conn_, answer_->after, nullptr));
    if (xcb_generic_error_t* error = xcb_request_check(conn_, answer_->attached)) {
      std::free(error);
      refused_ = true;
    }
    answer_.reset();
  }
  return !refused_;
}

void SharedImage::put(xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth, int x, int y, int width, int height) {
  xcb_shm_put_image(conn_, drawable, gc, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(this->height()),
                    static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
}

void putRows(xcb_connection_t* conn, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth, int x, int y,
             int width, int height, const std::uint32_t* pixels, int stride) {
  // The limit comes in 4-byte units, and 64 bytes are kept back for the request's header. With a
  // limit of 65535 units 262076 bytes remain: rows 1000 pixels wide take 4000 each, so 65 fit, and
  // 150 rows go as 65, 65 and 20.
  const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(conn)) * 4 - 64;
  const int rowsPerRequest = std::max(1, static_cast<int>(maxBytes / (static_cast<std::size_t>(width) * 4)));
  std::vector<std::uint32_t> rows;
  for (int top = y; top < y + height; top += rowsPerRequest) {
    const int count = std::min(rowsPerRequest, y + height - top);
    rows.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      // Source rows lie `stride` pixels apart, but the request takes them without gaps, so each is
      // packed to `width`.
      std::memcpy(&rows[static_cast<std::size_t>(r) * static_cast<std::size_t>(width)],
                  &pixels[static_cast<std::size_t>(top + r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)],
                  static_cast<std::size_t>(width) * 4);
    }
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(count), static_cast<std::int16_t>(x), static_cast<std::int16_t>(top), 0,
                  depth, static_cast<std::uint32_t>(rows.size() * 4), reinterpret_cast<const std::uint8_t*>(rows.data()));
  }
}

}  // namespace vessora::desktop
