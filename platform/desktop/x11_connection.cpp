#include "platform/desktop/x11_connection.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/x11_presenter.h"
#include "platform/desktop/x11_reply.h"
#include "platform/desktop/x11_work_area.h"

namespace vessora::desktop {

Result<std::unique_ptr<X11Connection>> X11Connection::open(const char* display) {
  std::unique_ptr<X11Connection> x(new X11Connection);
  x->conn = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(x->conn)) return X11Error::noDisplay;
  x->screen = xcb_setup_roots_iterator(xcb_get_setup(x->conn)).data;
  if (!x->screen) return X11Error::noDisplay;
  // Whether the server has a keyboard extension at all, and its resources,
  // are asked beside the other questions, in the same round trip; the keymap
  // itself is read later.
  static constexpr char kKeyboardExtension[] = "XKEYBOARD";
  const auto keyboard = xcb_query_extension(x->conn, sizeof kKeyboardExtension - 1, kKeyboardExtension);
  const auto resources = x->askResources();
  xcb_prefetch_extension_data(x->conn, &xcb_shm_id);
  x->internAtoms({"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_MOTIF_WM_HINTS",
                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_NORMAL",
                  "_VESSORA_WAKE", "_NET_WORKAREA", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_SUPPORTING_WM_CHECK",
                  "_NET_ACTIVE_WINDOW"});
  if (ReplyPtr<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(x->conn, keyboard, nullptr));
      !reply || !reply->present) {
    return X11Error::noKeyboard;
  }
  // Its version is not asked, a round trip of its own before the first
  // frame: a server too old to take memory by descriptor refuses the first
  // window's attachment, which is checked anyway, and the pixels then go
  // through the socket.
  const auto* shm = xcb_get_extension_data(x->conn, &xcb_shm_id);
  x->sharesMemory = shm && shm->present;
  x->scale = x->readScale(resources);
  x->screenHeight = x->screen->height_in_pixels / x->scale;
  x->gc = xcb_generate_id(x->conn);
  const std::uint32_t noExposures[] = {0};
  xcb_create_gc(x->conn, x->gc, x->screen->root, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
  x->wake = xcb_generate_id(x->conn);
  xcb_create_window(x->conn, XCB_COPY_FROM_PARENT, x->wake, x->screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  x->workArea = readWorkArea(*x);
  xcb_flush(x->conn);
  return x;
}

X11Connection::~X11Connection() {
  stopReading();
  if (conn) xcb_disconnect(conn);
}

void X11Connection::startReading(std::function<void(std::shared_ptr<xcb_generic_event_t>)> post) {
  post_ = std::move(post);
  reader = std::thread([this] { read(); });
}

void X11Connection::stopReading() {
  if (!reader.joinable()) return;
  stopping = true;
  // A message to our own hidden window wakes the reader's wait.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = wake;
  message.type = atom("_VESSORA_WAKE");
  xcb_send_event(conn, 0, wake, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(conn);
  reader.join();
}

xcb_atom_t X11Connection::atom(const std::string& name) const {
  const auto it = atoms.find(name);
  return it == atoms.end() ? xcb_atom_t{XCB_ATOM_NONE} : it->second;
}

// All asked for before any answer is awaited: one round trip, not one each.
void X11Connection::internAtoms(std::initializer_list<const char*> names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const char* name : names) {
    cookies.push_back(xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  }
  auto cookie = cookies.begin();
  for (const char* name : names) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, *cookie++, nullptr));
    atoms[name] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
}

// Xft.dpi from the server's resources, the setting desktops use for
// their scale; 96 dots per inch is one pixel per point.
xcb_get_property_cookie_t X11Connection::askResources() {
  return xcb_get_property(conn, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 16);
}

double X11Connection::readScale(xcb_get_property_cookie_t cookie) {
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
  if (!reply) return 1;
  const std::string resources(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  const auto at = resources.find("Xft.dpi:");
  if (at == std::string::npos) return 1;
  const double dpi = std::atof(resources.c_str() + at + 8);
  if (dpi <= 0) return 1;
  return std::max(1.0, std::round(dpi / 96 * 4) / 4);
}

xcb_rectangle_t X11Connection::toX(appkit::Rect frame) const {
  return {static_cast<std::int16_t>(std::lround(frame.origin.x * scale)),
          static_cast<std::int16_t>(std::lround((screenHeight - frame.maxY()) * scale)),
          static_cast<std::uint16_t>(std::max(1.0, std::ceil(frame.size.width * scale))),
          static_cast<std::uint16_t>(std::max(1.0, std::ceil(frame.size.height * scale)))};
}

appkit::Point X11Connection::fromRoot(double x, double y) const { return {x / scale, screenHeight - y / scale}; }

bool X11Connection::madeHere(xcb_window_t id) const {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  return id != XCB_NONE && (id & ~setup->resource_id_mask) == setup->resource_id_base;
}

void X11Connection::read() {
  while (xcb_generic_event_t* raw = xcb_wait_for_event(conn)) {
    std::shared_ptr<xcb_generic_event_t> event(raw, std::free);
    if (stopping) return;
    post_(std::move(event));
  }
}

}  // namespace vessora::desktop
