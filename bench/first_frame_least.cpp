// The least start the application's launch order allows before its first
// frame, and nothing more: the same libraries mapped at exec, a name claimed
// on the session bus (one instance only), the store's file opened and read
// in write-ahead mode (the window's style is read from it), then one frame
// drawn with cairo into a window of the application's first size and put.
// first_frame_bench times it beside the bare window, so the table can say
// how much of its goal a start has left for the launch and the first screen.
#include <cairo.h>
#include <sqlite3.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

int main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_bus_request_name(bus, "io.vessora.bench.least", 0) < 0) return 1;

  const char* home = std::getenv("HOME");
  const std::string path = std::string(home ? home : "/tmp") + "/least.sqlite";
  sqlite3* store = nullptr;
  if (sqlite3_open_v2(path.c_str(), &store, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(store,
                   "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS settings(docked INTEGER);"
                   " SELECT docked FROM settings;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return 1;
  }

  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  constexpr int kWidth = 300, kHeight = 400;
  const xcb_window_t window = xcb_generate_id(conn);
  const std::uint32_t values[] = {0x00ececec, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn, window);
  const xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_gc(conn, gc, window, 0, nullptr);

  // A dark ground and three arcs, as the first screen's turning arcs.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.08, 0.10, 0.21);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.30, 0.40, 0.90);
  cairo_set_line_width(cr, 6);
  for (int ring = 1; ring <= 3; ++ring) {
    cairo_arc(cr, kWidth / 2.0, kHeight / 2.0, 30.0 * ring, 0, 0.8 * M_PI);
    cairo_stroke(cr);
  }
  cairo_surface_flush(surface);
  xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kWidth, kHeight, 0, 0, 0, screen->root_depth,
                kWidth * kHeight * 4, cairo_image_surface_get_data(surface));
  xcb_flush(conn);
  pause();
  return 0;
}
