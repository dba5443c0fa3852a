#include "platform/desktop/x11_presenter.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_renderutil.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/turning_composition.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/base/diagnostics.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/x11_keys.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/frame_rate.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/pixel_box.h"

namespace vessora::desktop {

std::string describe(X11Error error) {
  switch (error) {
    case X11Error::noDisplay: return "no X display to connect to";
    case X11Error::noKeyboard: return "the X server has no usable keyboard map";
  }
  return "X11 error";
}

namespace {

constexpr std::uint32_t kBackdrop = 0x00ececec;
// Rows sent in one piece when only part of a window changed: small enough
// that a one-line change stays a small upload.
constexpr int kBandRows = 16;
constexpr double kDoubleClickSeconds = 0.4;
constexpr double kDoubleClickSlop = 4;
// The most frames a second anything is drawn at, what screens show.
constexpr double kMostFramesPerSecond = 60;

using appkit::EventType;

// Memory the X server maps too: pixels put from it cross no socket, which
// costs both sides a copy of every changed band a frame.
class SharedImage {
 public:
  // Null when no memory could be made. The server's answer is read by
  // `accepted`: a window's memory is offered as the window is made, and the
  // round trip passes while its first frame is drawn.
  static std::unique_ptr<SharedImage> offer(xcb_connection_t* conn, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const int fd = memfd_create("vessora-window", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // Every page made at once: a window's first frame writes them all, and
    // a fault for each cost it more than the copy itself.
    void* data = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                     ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
                     : MAP_FAILED;
    if (data == MAP_FAILED) {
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
  ~SharedImage() {
    if (answer_) {
      xcb_discard_reply(conn_, answer_->attached.sequence);
      xcb_discard_reply(conn_, answer_->after.sequence);
    }
    if (!refused_) xcb_shm_detach(conn_, segment_);
    munmap(data_, bytes_);
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // Whether the server took the memory: waits for its answer the first time.
  bool accepted() {
    if (answer_) {
      std::free(xcb_get_input_focus_reply(conn_, answer_->after, nullptr));
      if (xcb_generic_error_t* error = xcb_request_check(conn_, answer_->attached)) {
        std::free(error);
        refused_ = true;
      }
      answer_.reset();
    }
    return !refused_;
  }

  int width() const { return width_; }
  int height() const { return static_cast<int>(bytes_ / 4 / static_cast<std::size_t>(width_)); }
  std::uint32_t* data() const { return data_; }
  // Has the server put the rectangle of this memory on `drawable`, at the
  // same place. The server reads it when it comes to the request, perhaps
  // after a newer frame wrote there: it then shows that frame's pixels,
  // which the newer frame's own put shows anyway.
  void put(xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint8_t depth, int x, int y, int width, int height) {
    xcb_shm_put_image(conn_, drawable, gc, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(this->height()),
                      static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
  }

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
             int width, int height, const std::uint32_t* pixels, int stride) {
  const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(conn)) * 4 - 64;
  const int rowsPerRequest = std::max(1, static_cast<int>(maxBytes / (static_cast<std::size_t>(width) * 4)));
  std::vector<std::uint32_t> rows;
  for (int top = y; top < y + height; top += rowsPerRequest) {
    const int count = std::min(rowsPerRequest, y + height - top);
    rows.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      std::memcpy(&rows[static_cast<std::size_t>(r) * static_cast<std::size_t>(width)],
                  &pixels[static_cast<std::size_t>(top + r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)],
                  static_cast<std::size_t>(width) * 4);
    }
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(count), static_cast<std::int16_t>(x), static_cast<std::int16_t>(top), 0,
                  depth, static_cast<std::uint32_t>(rows.size() * 4), reinterpret_cast<const std::uint8_t*>(rows.data()));
  }
}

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

// The box of the pixels of `over` that differ from those of `under` (of the
// same size), or, without it, that are not clear.
quartz::PixelRect boxWhereDiffers(const quartz::Bitmap& over, const quartz::Bitmap* under) {
  return quartz::boxWhere(over, [&](std::size_t at) { return over.pixels[at] != (under ? under->pixels[at] : 0u); });
}

xcb_render_transform_t toFixed(const quartz::AffineTransform& m) {
  auto fixed = [](double v) { return static_cast<xcb_render_fixed_t>(std::lround(v * 65536)); };
  return {fixed(m.a), fixed(m.c), fixed(m.tx), fixed(m.b), fixed(m.d), fixed(m.ty), 0, 0, fixed(1)};
}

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

template <class Reply>
struct FreeReply {
  void operator()(Reply* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace

struct X11Presenter::State : std::enable_shared_from_this<X11Presenter::State> {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  double scale = 1;
  double screenHeight = 0;  // points
  xcb_gcontext_t gc = 0;
  xcb_window_t wake = 0;
  // Whether the server maps memory we hand it (MIT-SHM 1.2): until it
  // refuses once.
  bool sharesMemory = false;
  std::map<std::string, xcb_atom_t> atoms;
  std::map<const appkit::Window*, Shown> shown;
  std::function<bool(const appkit::Window&)> excluded;
  std::function<void()> afterFlush;
  xcb_window_t focused = 0;
  // The cursor theme is read when the pointer first comes over a window of
  // ours: the first frame does not need it, and reading it (with its
  // library) took a good part of the time before it.
  bool pointerCame = false;
  bool cursorsRead = false;
  xcb_cursor_context_t* cursorContext = nullptr;
  std::map<appkit::Cursor, xcb_cursor_t> cursors;
  // The keymap is read and compiled on a thread of its own once the first
  // window is on its way to the server: with its library's mapping it kept
  // the main thread 3 to 13 ms before the first frame, and read beside the
  // start it still held the loader's lock, which every thread the start
  // made waited for; nothing needs it before the first key. Key events wait
  // for the reading; once it ended, only the main thread touches what it
  // made.
  bool keyboardAsked = false;
  std::thread keymapReading;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* typing = nullptr;
  xkb_state* plain = nullptr;
  bool grabbed = false;
  // Popups whose outside click was already taken: no new grab for them.
  std::set<xcb_window_t> dismissed;
  std::weak_ptr<appkit::Window> pressWindow;
  appkit::Point pressOrigin;
  int clicks = 0;
  double lastClickTime = -1;
  appkit::Point lastClickPoint;
  FrameClock frames;
  bool drawsWhole = false;
  bool keepsStill = true;
  bool composesTurning = true;
  // Whether the server lays pictures over each other (RENDER): asked once.
  std::optional<bool> renders;
  xcb_render_pictformat_t argbFormat = 0, windowFormat = 0;
  xcb_gcontext_t argbGc = 0;
  // The frame rate the windows' animations ask for, while no layer changes.
  std::optional<std::pair<std::uint64_t, std::vector<const appkit::Window*>>> rateFor;
  double rate = 0;
  // The popups as last raised, back to front: raising them again when
  // nothing changed would uncover and re-expose what lies on them, and each
  // exposure brings another flush.
  std::vector<xcb_window_t> raisedPopups;
  std::atomic<bool> stopping = false;
  std::thread reader;

  ~State() {
    if (reader.joinable()) {
      stopping = true;
      // A message to our own hidden window wakes the reader's wait.
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = wake;
      message.type = atoms["_VESSORA_WAKE"];
      xcb_send_event(conn, 0, wake, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      xcb_flush(conn);
      reader.join();
    }
    awaitKeyboard();
    // Their shared images detach, and their pictures go, through the connection.
    shown.clear();
    if (renders) xcb_render_util_disconnect(conn);
    for (const auto& [cursor, id] : cursors) xcb_free_cursor(conn, id);
    if (cursorContext) xcb_cursor_context_free(cursorContext);
    if (typing) xkb_state_unref(typing);
    if (plain) xkb_state_unref(plain);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb) xkb_context_unref(xkb);
    if (conn) xcb_disconnect(conn);
  }

  // All asked for before any answer is awaited: one round trip, not one each.
  void internAtoms(std::initializer_list<const char*> names) {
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
  xcb_get_property_cookie_t askResources() {
    return xcb_get_property(conn, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 16);
  }
  double readScale(xcb_get_property_cookie_t cookie) {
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

  void readKeyboard() {
    if (keyboardAsked) return;
    keyboardAsked = true;
    keymapReading = std::thread([this] {
      if (!setUpKeyboard()) {
        diagnostics::report(diagnostics::Level::warning, "desktop",
                            "keys typed in the windows are dropped: " + describe(X11Error::noKeyboard));
      }
    });
  }
  void awaitKeyboard() {
    if (keymapReading.joinable()) keymapReading.join();
  }

  bool setUpKeyboard() {
    if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
      return false;
    }
    xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
    if (!xkb || device < 0) return false;
    keymap = xkb_x11_keymap_new_from_device(xkb, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    typing = xkb_state_new(keymap);
    plain = xkb_state_new(keymap);
    return typing && plain;
  }

  // Geometry: the model's screen has its origin bottom-left in points, X's
  // top-left in pixels.
  xcb_rectangle_t toX(appkit::Rect frame) const {
    return {static_cast<std::int16_t>(std::lround(frame.origin.x * scale)),
            static_cast<std::int16_t>(std::lround((screenHeight - frame.maxY()) * scale)),
            static_cast<std::uint16_t>(std::max(1.0, std::ceil(frame.size.width * scale))),
            static_cast<std::uint16_t>(std::max(1.0, std::ceil(frame.size.height * scale)))};
  }
  appkit::Point fromRoot(double x, double y) const { return {x / scale, screenHeight - y / scale}; }

  std::shared_ptr<appkit::Window> modelFor(xcb_window_t id) const {
    for (const auto& [key, s] : shown) {
      if (s.id == id) return s.model.lock();
    }
    return nullptr;
  }
  // Whether this connection made `id`: the server hands each client a range.
  bool madeHere(xcb_window_t id) const {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    return id != XCB_NONE && (id & ~setup->resource_id_mask) == setup->resource_id_base;
  }
  Shown* shownFor(xcb_window_t id) {
    for (auto& [key, s] : shown) {
      if (s.id == id) return &s;
    }
    return nullptr;
  }
  bool insideAny(std::int16_t rootX, std::int16_t rootY) const {
    return std::any_of(shown.begin(), shown.end(), [&](const auto& entry) {
      const xcb_rectangle_t& g = entry.second.geometry;
      return entry.second.mapped && rootX >= g.x && rootY >= g.y && rootX < g.x + g.width && rootY < g.y + g.height;
    });
  }

  // --- windows ---

  void setProperty(xcb_window_t id, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                   const void* data) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, property, type, format, count, data);
  }

  void create(Shown& s, const appkit::Window& window) {
    s.popup = window.styleMask() == appkit::style::borderless && window.level() >= appkit::level::popUpMenu;
    // What lies on a popover (a sheet over its content) must stay above it,
    // and the popover is kept above everything.
    if (auto parent = window.parentWindow()) {
      if (auto it = shown.find(parent.get()); it != shown.end() && it->second.popup) s.popup = true;
    }
    s.id = xcb_generate_id(conn);
    s.geometry = toX(window.frame());
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                 XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                 XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                 XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const std::uint32_t values[] = {kBackdrop, s.popup ? 1u : 0u, events};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, s.id, screen->root, s.geometry.x, s.geometry.y,
                      s.geometry.width, s.geometry.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::string title = window.title().empty() ? "VessoraVPN" : window.title();
    setProperty(s.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    setProperty(s.id, atoms["_NET_WM_NAME"], atoms["UTF8_STRING"], 8, static_cast<std::uint32_t>(title.size()),
                title.data());
    static constexpr char kClass[] = "vessoravpn\0VessoraVPN";
    setProperty(s.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    const xcb_atom_t protocols[] = {atoms["WM_DELETE_WINDOW"]};
    setProperty(s.id, atoms["WM_PROTOCOLS"], XCB_ATOM_ATOM, 32, 1, protocols);
    // Placed where the model says, not where a window manager would choose.
    std::uint32_t hints[18] = {};
    hints[0] = 1u | 2u | 4u | 8u;
    setProperty(s.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (window.styleMask() == appkit::style::borderless) {
      // Our own bar is the title bar: no decorations from the window manager.
      const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
      setProperty(s.id, atoms["_MOTIF_WM_HINTS"], atoms["_MOTIF_WM_HINTS"], 32, 5, motif);
    }
    const xcb_atom_t type = atoms[s.popup ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_NORMAL"];
    setProperty(s.id, atoms["_NET_WM_WINDOW_TYPE"], XCB_ATOM_ATOM, 32, 1, &type);
    // A sheet or child window stays with its parent in the window manager's eyes too.
    if (auto parent = window.parentWindow()) {
      if (auto it = shown.find(parent.get()); it != shown.end() && it->second.id) {
        setProperty(s.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &it->second.id);
      }
    }
    // Sent now, so the server answers while the first frame is drawn.
    offerMemory(s, s.geometry.width, s.geometry.height);
    xcb_flush(conn);
  }

  void place(Shown& s, const appkit::Window& window) {
    const xcb_rectangle_t g = toX(window.frame());
    if (g.x == s.geometry.x && g.y == s.geometry.y && g.width == s.geometry.width && g.height == s.geometry.height) {
      return;
    }
    const std::uint32_t values[] = {static_cast<std::uint32_t>(static_cast<std::int32_t>(g.x)),
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(g.y)), g.width, g.height};
    xcb_configure_window(conn, s.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (g.width != s.geometry.width || g.height != s.geometry.height) {
      s.pixels = {};
      s.shared.reset();
    }
    s.geometry = g;
  }

  // Sends a rectangle of what the server is to hold.
  void upload(Shown& s, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (s.shared) {
      s.shared->put(s.id, gc, screen->root_depth, x, y, width, height);
      return;
    }
    putRows(conn, s.id, gc, screen->root_depth, x, y, width, height, s.pixels.pixels.data(), s.pixels.width);
  }

  // Draws what changed in the window and sends the bands of it that differ
  // from what the server holds.
  void paint(Shown& s, appkit::Window& window) {
    if (compose(s, window)) return;
    paintDrawn(s, window);
    s.lastChanges = quartz::layerChangeCount();
  }

  // --- frames the server composes ---

  bool rendersPictures() {
    if (renders) return *renders;
    renders = false;
    const auto* extension = xcb_get_extension_data(conn, &xcb_render_id);
    if (!extension || !extension->present) return false;
    const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(conn);
    if (!formats) return false;
    const xcb_render_pictforminfo_t* argb = xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32);
    const xcb_render_pictvisual_t* visual = xcb_render_util_find_visual_format(formats, screen->root_visual);
    if (!argb || !visual) return false;
    argbFormat = argb->id;
    windowFormat = visual->format;
    renders = true;
    return true;
  }

  // A pixmap of the window's size and depth (or of 32 bits with alpha) and
  // its picture, holding `pixels` when given.
  ServerPicture makePicture(const Shown& s, int width, int height, bool alpha, const quartz::Bitmap* pixels) {
    ServerPicture p;
    const std::uint8_t depth = alpha ? 32 : screen->root_depth;
    p.pixmap = xcb_generate_id(conn);
    xcb_create_pixmap(conn, depth, p.pixmap, s.id, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    if (alpha && !argbGc) {
      argbGc = xcb_generate_id(conn);
      xcb_create_gc(conn, argbGc, p.pixmap, 0, nullptr);
    }
    if (pixels) putRows(conn, p.pixmap, alpha ? argbGc : gc, depth, 0, 0, width, height, pixels->pixels.data(), pixels->width);
    p.picture = xcb_generate_id(conn);
    xcb_render_create_picture(conn, p.picture, p.pixmap, alpha ? argbFormat : windowFormat, 0, nullptr);
    return p;
  }

  // Shows the window's frame as the server composes it, when it can: the
  // pictures are made once the model held still for a frame, and stand
  // until it changes. False when the frame must be drawn.
  bool compose(Shown& s, appkit::Window& window) {
    const bool wanted = composesTurning && !drawsWhole;
    if (s.composed && (!wanted || !s.composed->plan.stands(window, scale))) leaveComposition(s);
    if (!s.composed) {
      const std::uint64_t changes = quartz::layerChangeCount();
      if (!wanted || s.pixels.width <= 0 || s.lastChanges != changes || s.uncomposable == changes) return false;
      if (!appkit::animates(*window.layer()) || !rendersPictures()) {
        s.uncomposable = changes;
        return false;
      }
      auto plan = appkit::TurningComposition::make(window, scale);
      if (!plan) {
        s.uncomposable = changes;
        return false;
      }
      auto composed = std::make_unique<Composed>();
      composed->conn = conn;
      const int w = plan->area.width, h = plan->area.height;
      quartz::Bitmap below = plan->below;
      for (auto& p : below.pixels) p = onBackdrop(p);
      composed->below = makePicture(s, w, h, false, &below);
      if (plan->above.width > 0) composed->aboveBox = boxWhereDiffers(plan->above, nullptr);
      if (!composed->aboveBox.isEmpty()) composed->above = makePicture(s, w, h, true, &plan->above);
      composed->back = makePicture(s, w, h, false, nullptr);
      if (plan->belowLit.width > 0) composed->litBox = boxWhereDiffers(plan->belowLit, &plan->below);
      if (!composed->litBox.isEmpty()) {
        quartz::Bitmap lit = plan->belowLit;
        for (auto& p : lit.pixels) p = onBackdrop(p);
        composed->belowLit = makePicture(s, w, h, false, &lit);
      }
      for (const auto& tint : plan->tints) composed->tints.push_back(makePicture(s, w, h, true, &tint.picture));
      for (const auto& run : plan->runs) {
        composed->runs.push_back(makePicture(s, w, h, true, &run));
        static constexpr char kBilinear[] = "bilinear";
        xcb_render_set_picture_filter(conn, composed->runs.back().picture, sizeof kBilinear - 1, kBilinear, 0, nullptr);
      }
      for (const auto& bands : plan->runBands) composed->clips.push_back(clipOf(bands));
      for (const auto& tint : plan->tints) composed->tintClips.push_back(clipOf(tint.bands));
      composed->belowClip = clipOf(plan->belowBands);
      if (plan->tints.empty() && !composed->belowLit.picture && !plan->runBoxes.empty()) {
        quartz::PixelRect box = plan->runBoxes.front();
        for (const quartz::PixelRect& run : plan->runBoxes) box = box.united(run);
        composed->moving = clipOf({box}).front();
      }
      composed->plan = std::move(plan).value();
      s.composed = std::move(composed);
    }
    composeFrame(s);
    return true;
  }

  static std::vector<xcb_rectangle_t> clipOf(const std::vector<quartz::PixelRect>& bands) {
    std::vector<xcb_rectangle_t> clip;
    for (const quartz::PixelRect& band : bands) {
      clip.push_back({static_cast<std::int16_t>(band.x), static_cast<std::int16_t>(band.y),
                      static_cast<std::uint16_t>(band.width), static_cast<std::uint16_t>(band.height)});
    }
    return clip;
  }
  void clipBack(const Composed& c, const std::vector<xcb_rectangle_t>& clip) {
    xcb_render_set_picture_clip_rectangles(conn, c.back.picture, 0, 0, static_cast<std::uint32_t>(clip.size()),
                                           clip.data());
  }

  void composeFrame(Shown& s) {
    Composed& c = *s.composed;
    const auto w = static_cast<std::uint16_t>(c.plan.area.width), h = static_cast<std::uint16_t>(c.plan.area.height);
    const auto places = c.plan.placesNow();
    const std::uint32_t noClip[] = {XCB_NONE};
    const xcb_rectangle_t shown = c.laid && c.moving ? *c.moving : xcb_rectangle_t{0, 0, w, h};
    c.laid = true;
    // What an opaque fill covers all of is laid by the fill alone.
    if (c.belowClip.empty()) {
      xcb_render_change_picture(conn, c.back.picture, XCB_RENDER_CP_CLIP_MASK, noClip);
    } else {
      clipBack(c, c.belowClip);
    }
    xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, c.below.picture, XCB_NONE, c.back.picture, shown.x, shown.y, 0,
                         0, shown.x, shown.y, shown.width, shown.height);
    const auto tints = c.plan.tints.empty() ? appkit::TurningComposition::TintsNow{} : c.plan.tintsNow();
    if (c.belowLit.picture && tints.lit > 0) {
      const std::uint16_t alpha = level(tints.lit);
      const xcb_render_picture_t mask = solid({alpha, alpha, alpha, alpha});
      const quartz::PixelRect& box = c.litBox;
      const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.belowLit.picture, mask, c.back.picture, x, y, 0, 0, x, y,
                           static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
      xcb_render_free_picture(conn, mask);
    }
    layTints(c, tints, false);
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      xcb_render_set_picture_transform(conn, c.runs[i].picture, toFixed(places[i]));
      // Only where the run's ink can go: a turned picture costs the server
      // each pixel it lays, resampled.
      clipBack(c, c.clips[i]);
      const quartz::PixelRect& box = c.plan.runBoxes[i];
      const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.runs[i].picture, XCB_NONE, c.back.picture, x, y, 0, 0, x, y,
                           static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
    }
    layTints(c, tints, true);
    const quartz::PixelRect box = c.aboveBox.intersected({shown.x, shown.y, shown.width, shown.height});
    if (c.above.picture && !box.isEmpty()) {
      xcb_render_change_picture(conn, c.back.picture, XCB_RENDER_CP_CLIP_MASK, noClip);
      const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.above.picture, XCB_NONE, c.back.picture, x, y, 0, 0, x, y,
                           static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
    }
    xcb_copy_area(conn, c.back.pixmap, s.id, gc, shown.x, shown.y, static_cast<std::int16_t>(c.plan.area.x + shown.x),
                  static_cast<std::int16_t>(c.plan.area.y + shown.y), shown.width, shown.height);
  }

  // A picture of one colour everywhere, premultiplied, 16 bits a channel.
  xcb_render_picture_t solid(xcb_render_color_t colour) {
    const xcb_render_picture_t picture = xcb_generate_id(conn);
    xcb_render_create_solid_fill(conn, picture, colour);
    return picture;
  }
  static std::uint16_t level(double share) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(share, 0.0, 1.0) * 0xffff));
  }

  // The tints laid before the turning layers, or after them, each where it
  // has ink: a coverage filled with its colour of the moment, a picture laid
  // with its opacity.
  void layTints(const Composed& c, const appkit::TurningComposition::TintsNow& now, bool overRuns) {
    for (std::size_t i = 0; i < c.tints.size(); ++i) {
      const auto& tint = c.plan.tints[i];
      if (tint.overRuns != overRuns || i >= now.colours.size()) continue;
      const quartz::Color& colour = now.colours[i];
      if (colour.alpha <= 0) continue;
      // Only where it has ink: a rim's box is mostly its hole.
      clipBack(c, c.tintClips[i]);
      const auto x = static_cast<std::int16_t>(tint.box.x), y = static_cast<std::int16_t>(tint.box.y);
      const auto w = static_cast<std::uint16_t>(tint.box.width), h = static_cast<std::uint16_t>(tint.box.height);
      if (tint.coverage) {
        const double a = colour.alpha;
        const xcb_render_picture_t fill =
            solid({level(colour.red * a), level(colour.green * a), level(colour.blue * a), level(a)});
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, fill, c.tints[i].picture, c.back.picture, 0, 0, x, y, x, y, w,
                             h);
        xcb_render_free_picture(conn, fill);
      } else if (colour.alpha >= 1) {
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.tints[i].picture, XCB_NONE, c.back.picture, x, y, 0, 0, x,
                             y, w, h);
      } else {
        const std::uint16_t alpha = level(colour.alpha);
        const xcb_render_picture_t mask = solid({alpha, alpha, alpha, alpha});
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.tints[i].picture, mask, c.back.picture, x, y, 0, 0, x, y,
                             w, h);
        xcb_render_free_picture(conn, mask);
      }
    }
  }

  // Back to frames we draw: what the server shows in the area is none of
  // what we hold, so the next frame is drawn whole and sends all of it.
  void leaveComposition(Shown& s) {
    const quartz::PixelRect area = s.composed->plan.area.intersected({0, 0, s.pixels.width, s.pixels.height});
    std::uint32_t* held = s.held();
    for (int y = area.y; y < area.y + area.height; ++y) {
      // No pixel we draw has these bits: each differs from it.
      std::fill_n(&held[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.pixels.width) + static_cast<std::size_t>(area.x)],
                  area.width, 0xff000000u);
    }
    s.composed.reset();
    s.painter.redrawWhole();
  }

  void paintDrawn(Shown& s, appkit::Window& window) {
    s.painter.setDrawsWhole(drawsWhole);
    s.painter.setKeepsStill(keepsStill);
    auto drawn = s.painter.draw(window, scale);
    if (!drawn) return;
    appkit::WindowFrame frame = std::move(drawn).value();
    for (auto& p : frame.pixels.pixels) p = onBackdrop(p);
    if (frame.whole) {
      const bool fresh = frame.pixels.width != s.pixels.width || frame.pixels.height != s.pixels.height;
      if (fresh) hold(s, frame.pixels.width, frame.pixels.height);
      sendChanged(s, frame.pixels, {0, 0, frame.pixels.width, frame.pixels.height}, fresh);
    } else if (!frame.area.isEmpty() && s.pixels.width > 0) {
      sendChanged(s, frame.pixels, frame.area, false);
    }
  }

  // Room for what the server is to hold of a window of that size.
  void hold(Shown& s, int width, int height) {
    if (!s.shared || s.shared->width() != width || s.shared->height() != height) offerMemory(s, width, height);
    s.pixels = {width, height, {}};
    if (s.shared && !s.shared->accepted()) {
      s.shared.reset();
      // Refused once, refused for good: no round trip for each window.
      sharesMemory = false;
    }
    if (!s.shared) s.pixels.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
  void offerMemory(Shown& s, int width, int height) {
    s.shared.reset();
    if (!sharesMemory) return;
    s.shared = SharedImage::offer(conn, width, height);
    sharesMemory = s.shared != nullptr;
  }

  // Takes the pixels of `area` (`now` holds just them) into what the server
  // holds and sends, band by band, the part that differs; `all` when the
  // server holds none of it yet.
  void sendChanged(Shown& s, const quartz::Bitmap& now, quartz::PixelRect area, bool all) {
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

  void expose(const xcb_expose_event_t& e) {
    Shown* s = shownFor(e.window);
    if (!s || s->pixels.width <= 0) return;
    const int x = std::min<int>(e.x, s->pixels.width), y = std::min<int>(e.y, s->pixels.height);
    upload(*s, x, y, std::min<int>(e.width, s->pixels.width - x), std::min<int>(e.height, s->pixels.height - y));
    if (s->composed) composeFrame(*s);
    xcb_flush(conn);
  }

  xcb_cursor_t cursorFor(appkit::Cursor cursor) {
    if (auto it = cursors.find(cursor); it != cursors.end()) return it->second;
    const char* name = "left_ptr";
    switch (cursor) {
      case appkit::Cursor::pointingHand: name = "hand2"; break;
      case appkit::Cursor::iBeam: name = "xterm"; break;
      case appkit::Cursor::openHand: name = "openhand"; break;
      case appkit::Cursor::closedHand: name = "closedhand"; break;
      case appkit::Cursor::disappearingItem: name = "watch"; break;
      case appkit::Cursor::arrow: break;
    }
    if (!cursorsRead) {
      cursorsRead = true;
      if (xcb_cursor_context_new(conn, screen, &cursorContext) < 0) cursorContext = nullptr;
    }
    const xcb_cursor_t id = cursorContext ? xcb_cursor_load_cursor(cursorContext, name) : xcb_cursor_t{XCB_CURSOR_NONE};
    cursors[cursor] = id;
    return id;
  }

  void flush() {
    auto& app = appkit::Application::shared();
    std::vector<std::shared_ptr<appkit::Window>> wanted;
    for (const auto& w : app.orderedWindows()) {
      if (w->isVisible() && !(excluded && excluded(*w))) wanted.push_back(w);
    }
    for (auto it = shown.begin(); it != shown.end();) {
      auto model = it->second.model.lock();
      const bool keep = model && model.get() == it->first && std::find(wanted.begin(), wanted.end(), model) != wanted.end();
      if (keep) {
        ++it;
        continue;
      }
      xcb_destroy_window(conn, it->second.id);
      if (focused == it->second.id) focused = 0;
      it = shown.erase(it);
    }
    // Back to front, so each new window maps above those behind it.
    bool mappedAny = false;
    std::vector<xcb_window_t> popups;
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
      appkit::Window& window = **it;
      Shown& s = shown[&window];
      if (!s.id) {
        s.model = *it;
        create(s, window);
      }
      place(s, window);
      if (!s.mapped) {
        xcb_map_window(conn, s.id);
        s.mapped = mappedAny = true;
      }
      if (s.popup) popups.push_back(s.id);
      paint(s, window);
    }
    // Popups above everything (a window mapped now lands on top of them),
    // each one's sheets above it.
    if (mappedAny || popups != raisedPopups) {
      for (const xcb_window_t id : popups) {
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_STACK_MODE, above);
      }
      raisedPopups = std::move(popups);
    }
    pushFocus(app);
    pushCursor(app);
    pushGrab();
    xcb_flush(conn);
    if (!shown.empty()) readKeyboard();
    if (afterFlush) afterFlush();
    // The rate stands while no layer changes and the same windows show.
    const std::uint64_t changes = quartz::layerChangeCount();
    const bool sameWindows = rateFor && std::equal(wanted.begin(), wanted.end(), rateFor->second.begin(),
                                                   rateFor->second.end(),
                                                   [](const auto& w, const appkit::Window* was) { return w.get() == was; });
    if (!sameWindows || rateFor->first != changes) {
      rate = 0;
      std::pair<std::uint64_t, std::vector<const appkit::Window*>> key{changes, {}};
      for (const auto& w : wanted) {
        rate = std::max(rate, quartz::visibleFrameRate(*w->layer(), scale, kMostFramesPerSecond));
        key.second.push_back(w.get());
      }
      rateFor = std::move(key);
    }
    if (rate > 0) {
      frames.run(dispatch::seconds(1 / rate));
    } else {
      frames.pause();
    }
  }

  void pushFocus(appkit::Application& app) {
    auto key = app.keyWindow();
    auto it = key ? shown.find(key.get()) : shown.end();
    if (it == shown.end() || it->second.id == focused) return;
    focused = it->second.id;
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, focused, XCB_CURRENT_TIME);
  }

  void pushCursor(appkit::Application& app) {
    if (!pointerCame) return;
    const appkit::Cursor now = app.currentCursor();
    const std::uint32_t value[] = {cursorFor(now)};
    for (auto& [key, s] : shown) {
      if (s.cursor == now) continue;
      s.cursor = now;
      xcb_change_window_attributes(conn, s.id, XCB_CW_CURSOR, value);
    }
  }

  // While a popup shows, a click anywhere else must reach us so the popup
  // can close, as menus do.
  void pushGrab() {
    // A frame with no popup to grab for and none to forget costs nothing here.
    if (!grabbed && dismissed.empty() &&
        std::none_of(shown.begin(), shown.end(), [](const auto& entry) { return entry.second.popup; })) {
      return;
    }
    std::optional<xcb_window_t> popup;
    std::set<xcb_window_t> popups;
    for (const auto& [key, s] : shown) {
      if (!s.popup) continue;
      popups.insert(s.id);
      if (!dismissed.count(s.id)) popup = s.id;
    }
    std::erase_if(dismissed, [&](xcb_window_t id) { return !popups.count(id); });
    if (popup && !grabbed) {
      auto cookie = xcb_grab_pointer(conn, 1, *popup,
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                         XCB_EVENT_MASK_POINTER_MOTION,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
      ReplyPtr<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(conn, cookie, nullptr));
      grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    } else if (!popup && grabbed) {
      xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
      grabbed = false;
    }
  }

  // --- input ---

  void send(const appkit::Event& event) { appkit::Application::shared().sendEvent(event); }

  void buttonPress(const xcb_button_press_event_t& e) {
    auto& app = appkit::Application::shared();
    const appkit::Point at = fromRoot(e.root_x, e.root_y);
    if (grabbed && !insideAny(e.root_x, e.root_y)) {
      // Somewhere else on the screen: for us the user turned away.
      xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
      grabbed = false;
      for (const auto& [key, s] : shown) {
        if (s.popup) dismissed.insert(s.id);
      }
      app.sendEventToOtherApplication(appkit::Event::mouse(EventType::leftMouseDown, nullptr, at));
      app.deactivate();
      return;
    }
    auto window = modelFor(e.event);
    if (!window) return;
    const appkit::ModifierFlags modifiers = modifierFlags(e.state);
    const appkit::Point local = window->convertPointFromScreen(at);
    if (e.detail >= 4 && e.detail <= 7) {
      // One wheel notch scrolls a line.
      constexpr double kLine = 10;
      const double dy = e.detail == 4 ? kLine : e.detail == 5 ? -kLine : 0;
      const double dx = e.detail == 6 ? kLine : e.detail == 7 ? -kLine : 0;
      auto event = appkit::Event::scroll(window, local, dx, dy);
      event.modifierFlags = modifiers;
      send(event);
      return;
    }
    const double time = e.time / 1000.0;
    const bool again = e.detail == 1 && time - lastClickTime < kDoubleClickSeconds &&
                       std::abs(at.x - lastClickPoint.x) <= kDoubleClickSlop &&
                       std::abs(at.y - lastClickPoint.y) <= kDoubleClickSlop;
    clicks = again ? clicks + 1 : 1;
    lastClickTime = time;
    lastClickPoint = at;
    const EventType type = e.detail == 1   ? EventType::leftMouseDown
                           : e.detail == 3 ? EventType::rightMouseDown
                                           : EventType::otherMouseDown;
    if (e.detail == 1) {
      pressWindow = window;
      pressOrigin = window->frame().origin;
    }
    auto event = appkit::Event::mouse(type, window, local, modifiers, clicks);
    event.timestamp = time;
    send(event);
  }

  // Drag events read in the coordinates the window had when the button went
  // down, which is what lets the model move the window under the pointer.
  appkit::Point pressLocal(std::int16_t rootX, std::int16_t rootY) const {
    const appkit::Point at = fromRoot(rootX, rootY);
    return {at.x - pressOrigin.x, at.y - pressOrigin.y};
  }

  void buttonRelease(const xcb_button_release_event_t& e) {
    if (e.detail >= 4 && e.detail <= 7) return;
    const appkit::ModifierFlags modifiers = modifierFlags(e.state);
    if (e.detail == 1) {
      auto window = pressWindow.lock();
      pressWindow.reset();
      if (!window) return;
      auto event = appkit::Event::mouse(EventType::leftMouseUp, window, pressLocal(e.root_x, e.root_y), modifiers, clicks);
      event.timestamp = e.time / 1000.0;
      send(event);
      return;
    }
    auto window = modelFor(e.event);
    if (!window) return;
    const EventType type = e.detail == 3 ? EventType::rightMouseUp : EventType::otherMouseUp;
    send(appkit::Event::mouse(type, window, window->convertPointFromScreen(fromRoot(e.root_x, e.root_y)), modifiers));
  }

  void motion(const xcb_motion_notify_event_t& e) {
    pointerCame = true;
    const appkit::ModifierFlags modifiers = modifierFlags(e.state);
    if (auto window = pressWindow.lock(); window && (e.state & XCB_BUTTON_MASK_1)) {
      send(appkit::Event::mouse(EventType::leftMouseDragged, window, pressLocal(e.root_x, e.root_y), modifiers));
      return;
    }
    auto window = modelFor(e.event);
    if (!window) return;
    send(appkit::Event::mouse(EventType::mouseMoved, window, window->convertPointFromScreen(fromRoot(e.root_x, e.root_y)),
                              modifiers));
  }

  void crossing(const xcb_enter_notify_event_t& e, bool entered) {
    pointerCame = pointerCame || entered;
    if (e.mode != XCB_NOTIFY_MODE_NORMAL) return;
    auto window = modelFor(e.event);
    if (!window) return;
    // Leaving is a move to far outside, so every tracking area hears it left.
    const appkit::Point local =
        entered ? window->convertPointFromScreen(fromRoot(e.root_x, e.root_y)) : appkit::Point{-1e6, -1e6};
    send(appkit::Event::mouse(EventType::mouseMoved, window, local, modifierFlags(e.state)));
  }

  static std::string utf8(xkb_state* state, xkb_keycode_t key) {
    char text[64] = {};
    const int length = xkb_state_key_get_utf8(state, key, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(std::min<int>(length, sizeof text - 1))) : "";
  }

  void key(const xcb_key_press_event_t& e, bool down) {
    auto& app = appkit::Application::shared();
    auto window = app.keyWindow();
    if (!window) window = modelFor(e.event);
    readKeyboard();
    awaitKeyboard();
    if (!window || !typing) return;
    const auto virtualKey = virtualKeyCode(e.detail);
    const std::uint32_t group = (e.state >> 13) & 3u;
    // The core modifier bits are the keymap's first eight modifiers. Typed
    // text leaves out Control and Alt, which stand for the model's command
    // and option keys, as the model's text does.
    const std::uint16_t text = e.state & static_cast<std::uint16_t>(~(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
    xkb_state_update_mask(typing, text & 0xff, 0, 0, 0, 0, group);
    xkb_state_update_mask(plain, e.state & XCB_MOD_MASK_SHIFT, 0, 0, 0, 0, group);
    const std::uint16_t code = virtualKey.value_or(0xffff);
    auto event = appkit::Event::key(down ? EventType::keyDown : EventType::keyUp, window, code,
                                    modelCharacters(code, utf8(typing, e.detail)), modifierFlags(e.state));
    event.charactersIgnoringModifiers = modelCharacters(code, utf8(plain, e.detail));
    event.timestamp = e.time / 1000.0;
    send(event);
  }

  void focusIn(const xcb_focus_in_event_t& e) {
    if (e.detail == XCB_NOTIFY_DETAIL_POINTER || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) {
      return;
    }
    auto window = modelFor(e.event);
    if (!window) return;
    focused = e.event;
    appkit::Application::shared().activate();
    if (!window->isKeyWindow()) window->makeKeyWindow();
  }

  void focusOut(const xcb_focus_out_event_t& e) {
    if (e.detail == XCB_NOTIFY_DETAIL_INFERIOR || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) {
      return;
    }
    // Another window of ours may take the focus next; only a focus outside
    // all of them means the user turned to something else. Ours by its id:
    // a window just closed in the model, or not drawn yet, is still ours on
    // the server.
    auto cookie = xcb_get_input_focus(conn);
    ReplyPtr<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(conn, cookie, nullptr));
    if (reply && madeHere(reply->focus)) return;
    focused = 0;
    appkit::Application::shared().deactivate();
  }

  void configured(const xcb_configure_notify_event_t& e) {
    // Only a window manager's own notices carry root coordinates.
    if (!(e.response_type & 0x80)) return;
    Shown* s = shownFor(e.window);
    auto window = s ? s->model.lock() : nullptr;
    if (!window || s->popup) return;
    if (e.x == s->geometry.x && e.y == s->geometry.y) return;
    s->geometry.x = e.x;
    s->geometry.y = e.y;
    const appkit::Point topLeft = fromRoot(e.x, e.y);
    window->setFrameTopLeftPoint(topLeft);
  }

  void clientMessage(const xcb_client_message_event_t& e) {
    if (e.type != atoms["WM_PROTOCOLS"] || e.data.data32[0] != atoms["WM_DELETE_WINDOW"]) return;
    if (auto window = modelFor(e.window)) window->performClose();
  }

  void handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
      case XCB_EXPOSE: expose(reinterpret_cast<const xcb_expose_event_t&>(event)); break;
      case XCB_BUTTON_PRESS: buttonPress(reinterpret_cast<const xcb_button_press_event_t&>(event)); break;
      case XCB_BUTTON_RELEASE: buttonRelease(reinterpret_cast<const xcb_button_release_event_t&>(event)); break;
      case XCB_MOTION_NOTIFY: motion(reinterpret_cast<const xcb_motion_notify_event_t&>(event)); break;
      case XCB_ENTER_NOTIFY: crossing(reinterpret_cast<const xcb_enter_notify_event_t&>(event), true); break;
      case XCB_LEAVE_NOTIFY: crossing(reinterpret_cast<const xcb_leave_notify_event_t&>(event), false); break;
      case XCB_KEY_PRESS: key(reinterpret_cast<const xcb_key_press_event_t&>(event), true); break;
      case XCB_KEY_RELEASE: key(reinterpret_cast<const xcb_key_release_event_t&>(event), false); break;
      case XCB_FOCUS_IN: focusIn(reinterpret_cast<const xcb_focus_in_event_t&>(event)); break;
      case XCB_FOCUS_OUT: focusOut(reinterpret_cast<const xcb_focus_out_event_t&>(event)); break;
      case XCB_CONFIGURE_NOTIFY: configured(reinterpret_cast<const xcb_configure_notify_event_t&>(event)); break;
      case XCB_CLIENT_MESSAGE: clientMessage(reinterpret_cast<const xcb_client_message_event_t&>(event)); break;
      default: break;
    }
  }

  // xcb may be waited on from another thread; each event is handed to the
  // main queue, where the model lives.
  void read() {
    while (xcb_generic_event_t* raw = xcb_wait_for_event(conn)) {
      std::shared_ptr<xcb_generic_event_t> event(raw, std::free);
      if (stopping) return;
      dispatch::Queue::main().async([weak = weak_from_this(), event] {
        if (auto self = weak.lock()) self->handle(*event);
      });
    }
  }
};

Result<std::shared_ptr<X11Presenter>> X11Presenter::connect(const char* display) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto state = std::make_shared<State>();
  state->conn = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(state->conn)) return X11Error::noDisplay;
  state->screen = xcb_setup_roots_iterator(xcb_get_setup(state->conn)).data;
  if (!state->screen) return X11Error::noDisplay;
  // Whether the server has a keyboard extension at all, and its resources,
  // are asked beside the other questions, in the same round trip; the keymap
  // itself is read later.
  static constexpr char kKeyboardExtension[] = "XKEYBOARD";
  const auto keyboard = xcb_query_extension(state->conn, sizeof kKeyboardExtension - 1, kKeyboardExtension);
  const auto resources = state->askResources();
  xcb_prefetch_extension_data(state->conn, &xcb_shm_id);
  state->internAtoms({"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_MOTIF_WM_HINTS",
                      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_NORMAL",
                      "_VESSORA_WAKE"});
  if (ReplyPtr<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(state->conn, keyboard, nullptr));
      !reply || !reply->present) {
    return X11Error::noKeyboard;
  }
  if (const auto* shm = xcb_get_extension_data(state->conn, &xcb_shm_id); shm && shm->present) {
    ReplyPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(state->conn, xcb_shm_query_version(state->conn), nullptr));
    state->sharesMemory = version && (version->major_version > 1 || version->minor_version >= 2);
  }
  state->scale = state->readScale(resources);
  state->screenHeight = state->screen->height_in_pixels / state->scale;
  appkit::Screen::main().setFrame({0, 0, state->screen->width_in_pixels / state->scale, state->screenHeight});
  appkit::Screen::main().setBackingScaleFactor(state->scale);
  state->gc = xcb_generate_id(state->conn);
  // A copy from the composed frames' back picture must bring no "nothing
  // exposed" event, each of which would bring another flush.
  const std::uint32_t noExposures[] = {0};
  xcb_create_gc(state->conn, state->gc, state->screen->root, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
  state->wake = xcb_generate_id(state->conn);
  xcb_create_window(state->conn, XCB_COPY_FROM_PARENT, state->wake, state->screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(state->conn);
  state->reader = std::thread([raw = state.get()] { raw->read(); });
  dispatch::MainQueue::shared().setIdleHandler([weak = std::weak_ptr<State>(state)] {
    if (auto self = weak.lock()) self->flush();
  });
  return std::shared_ptr<X11Presenter>(new X11Presenter(std::move(state)));
}

X11Presenter::X11Presenter(std::shared_ptr<State> state) : state_(std::move(state)) {}

X11Presenter::~X11Presenter() { dispatch::MainQueue::shared().setIdleHandler(nullptr); }

void X11Presenter::setExcluded(std::function<bool(const appkit::Window&)> excluded) {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->excluded = std::move(excluded);
}

void X11Presenter::flush() {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->flush();
}

void X11Presenter::setDrawsWhole(bool whole) {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->drawsWhole = whole;
}

void X11Presenter::setKeepsStill(bool keeps) {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->keepsStill = keeps;
}

void X11Presenter::setComposesTurning(bool composes) {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->composesTurning = composes;
}

void X11Presenter::setAfterFlush(std::function<void()> work) {
  VESSORA_ASSERT_MAIN_QUEUE();
  state_->afterFlush = std::move(work);
}

std::uint32_t X11Presenter::windowId(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  return it == state_->shown.end() ? 0 : it->second.id;
}

bool X11Presenter::isMapped(const appkit::Window& window) const {
  const std::uint32_t id = windowId(window);
  if (!id) return false;
  auto cookie = xcb_get_window_attributes(state_->conn, id);
  ReplyPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(state_->conn, cookie, nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11Presenter::composes(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  return it != state_->shown.end() && it->second.composed;
}

Result<quartz::Bitmap> X11Presenter::capture(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  if (it == state_->shown.end()) return X11Error::noDisplay;
  const xcb_rectangle_t g = it->second.geometry;
  auto cookie = xcb_get_image(state_->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, it->second.id, 0, 0, g.width, g.height, ~0u);
  ReplyPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(state_->conn, cookie, nullptr));
  if (!reply || reply->depth != 24) return X11Error::noDisplay;
  quartz::Bitmap bitmap;
  bitmap.width = g.width;
  bitmap.height = g.height;
  bitmap.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  std::memcpy(bitmap.pixels.data(), xcb_get_image_data(reply.get()), std::min(length, bitmap.pixels.size() * 4));
  for (auto& p : bitmap.pixels) p &= 0x00ffffffu;
  return bitmap;
}

double X11Presenter::scale() const { return state_->scale; }

std::uint32_t X11Presenter::onBackdrop(std::uint32_t p) {
  const std::uint32_t alpha = p >> 24;
  // Most pixels of a window are opaque, and each comes through here before
  // its first frame shows.
  if (alpha == 0xffu) return p & 0x00ffffffu;
  auto channel = [&](int shift) {
    const std::uint32_t source = (p >> shift) & 0xffu, backdrop = (kBackdrop >> shift) & 0xffu;
    return std::min<std::uint32_t>(255, source + (255 - alpha) * backdrop / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace vessora::desktop
