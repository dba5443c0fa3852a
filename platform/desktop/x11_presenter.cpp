/*
 * Keeps the X server's windows in line with the model's and passes X events back to it. connect
 * opens the connection, or takes the one connectAhead began, then starts the event reading and
 * installs flush as the main queue's idle handler. Events arrive on the reading side and are
 * queued to the main queue, where handle passes them to the input. flush removes, creates, moves
 * and paints windows, then brings stacking, focus, cursor and grab in line. State is held by
 * shared pointer, and callbacks keep only weak ones, so late events find nothing to act on.
 */
#include "platform/desktop/x11_presenter.h"

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/desktop/x11_connection.h"
#include "platform/desktop/x11_drawn_frames.h"
#include "platform/desktop/x11_frame_pacing.h"
#include "platform/desktop/x11_input.h"
#include "platform/desktop/x11_pictures.h"
#include "platform/desktop/x11_reply.h"
#include "platform/desktop/x11_shared_image.h"
#include "platform/desktop/x11_shown.h"
#include "platform/desktop/x11_work_area.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/layer.h"

namespace vessora::desktop {

std::string describe(X11Error error) {
  switch (error) {
    case X11Error::noDisplay: return "no X display to connect to";
    case X11Error::noKeyboard: return "the X server has no usable keyboard map";
  }
  // Reached only by a value outside the enumeration, as each case above returns.
  return "X11 error";
}

namespace {

// Serves both as the windows' background and as the colour onBackdrop blends with, so an area not
// yet painted matches the clear parts of a painted one.
constexpr std::uint32_t kBackdrop = 0x00ececec;

using Opened = Result<std::unique_ptr<X11Connection>>;

// The connection connectAhead began, until connect takes it. Never
// destroyed: a process that ends before it is taken lets the thread be.
struct AheadConnection {
  std::string display;
  std::future<Opened> opened;
};
std::optional<AheadConnection>& aheadConnection() {
  // Kept on the heap because the future of std::async waits for its thread when destroyed, which a
  // plain static would do at exit.
  static auto* slot = new std::optional<AheadConnection>;
  return *slot;
}

// A null display means the DISPLAY variable, and an unset variable the empty string, so that
// connect and connectAhead compare the same names.
std::string displayName(const char* display) {
  if (!display) display = std::getenv("DISPLAY");
  return display ? display : "";
}

}  // namespace

// The windows the model shows, as X windows; it wires the connection, the
// input, the frames we draw, the pictures the server composes and the pace.
struct X11Presenter::State : std::enable_shared_from_this<X11Presenter::State> {
  // Members are initialised in the order they are declared, so connection has to stay first: the
  // ones after it read from it.
  explicit State(std::unique_ptr<X11Connection> x)
      : connection(std::move(x)),
        conn(connection->conn),
        screen(connection->screen),
        scale(connection->scale),
        gc(connection->gc),
        input(*connection, shown),
        drawn(conn, screen->root_depth, gc, connection->sharesMemory),
        pictures(std::in_place, conn, screen, gc) {}

  std::unique_ptr<X11Connection> connection;
  xcb_connection_t* const conn;
  xcb_screen_t* const screen;
  const double scale;
  const xcb_gcontext_t gc;
  // Keyed by the address of the model's window. An address can be used again after a window dies,
  // so the entry's weak model pointer decides whether it still holds.
  ShownWindows shown;
  X11Input input;
  X11DrawnFrames drawn;
  std::function<bool(const appkit::Window&)> excluded;
  std::function<void()> afterFlush;
  // The cursor theme is read when the pointer first comes over a window of
  // ours: the first frame does not need it, and reading it (with its
  // library) took a good part of the time before it.
  bool cursorsRead = false;
  xcb_cursor_context_t* cursorContext = nullptr;
  std::map<appkit::Cursor, xcb_cursor_t> cursors;
  bool drawsWhole = false;
  bool keepsStill = true;
  bool composesTurning = true;
  // Optional so that the destructor can end it while the connection is still open.
  std::optional<X11Pictures> pictures;
  X11FramePacing pacing;
  // The popups as last raised, back to front: raising them again when
  // nothing changed would uncover and re-expose what lies on them, and each
  // exposure brings another flush.
  std::vector<xcb_window_t> raisedPopups;

  ~State() {
    // Both threads are finished first: the reading one, so that no more events come in, and the
    // keymap's, which works on the input's members.
    connection->stopReading();
    input.awaitKeyboard();
    // Their shared images detach, and their pictures go, through the connection.
    shown.clear();
    pictures.reset();
    for (const auto& [cursor, id] : cursors) xcb_free_cursor(conn, id);
    if (cursorContext) xcb_cursor_context_free(cursorContext);
  }

  // The format is the size of an item in bits and count is the number of items, not bytes: 18
  // items of format 32 are 72 bytes.
  void setProperty(xcb_window_t id, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                   const void* data) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, property, type, format, count, data);
  }

  // Makes the X window for a model window and sets its properties before it is mapped, since
  // window managers read them at that moment. The parent is looked up in shown, so it must have
  // been created earlier to be found.
  void create(Shown& s, const appkit::Window& window) {
    s.popup = window.styleMask() == appkit::style::borderless && window.level() >= appkit::level::popUpMenu;
    // What lies on a popover (a sheet over its content) must stay above it,
    // and the popover is kept above everything.
    if (auto parent = window.parentWindow()) {
      if (auto it = shown.find(parent.get()); it != shown.end() && it->second.popup) s.popup = true;
    }
    s.id = xcb_generate_id(conn);
    s.geometry = connection->toX(window.frame());
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                 XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                 XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                 XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The values must follow the order of the mask bits: background, override-redirect, events.
    // Override-redirect is set for popups, which keeps the window manager from placing or
    // decorating them.
    const std::uint32_t values[] = {kBackdrop, s.popup ? 1u : 0u, events};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, s.id, screen->root, s.geometry.x, s.geometry.y,
                      s.geometry.width, s.geometry.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::string title = window.title().empty() ? "VessoraVPN" : window.title();
    setProperty(s.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    // The title is set twice: WM_NAME with the old STRING type, and this one as UTF-8, which
    // current window managers prefer.
    setProperty(s.id, connection->atom("_NET_WM_NAME"), connection->atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                title.data());
    static constexpr char kClass[] = "vessoravpn\0VessoraVPN";
    // WM_CLASS is two strings in one property, each with its terminating zero. sizeof counts both
    // zeros: 11 and 11 make 22 bytes.
    setProperty(s.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    // With this protocol the window manager asks for a close by a client message, which handle
    // passes to the input, instead of cutting the connection.
    const xcb_atom_t protocols[] = {connection->atom("WM_DELETE_WINDOW")};
    setProperty(s.id, connection->atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, protocols);
    // Placed where the model says, not where a window manager would choose.
    std::uint32_t hints[18] = {};
    // The flags say that both the user and the program chose position and size. The other words
    // stay zero, as the real values come from the window's geometry.
    hints[0] = 1u | 2u | 4u | 8u;
    setProperty(s.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (window.styleMask() == appkit::style::borderless) {
      // Our own bar is the title bar: no decorations from the window manager.
      const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
      setProperty(s.id, connection->atom("_MOTIF_WM_HINTS"), connection->atom("_MOTIF_WM_HINTS"), 32, 5, motif);
    }
    const xcb_atom_t type = connection->atom(s.popup ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_NORMAL");
    setProperty(s.id, connection->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    // A sheet or child window stays with its parent in the window manager's eyes too.
    if (auto parent = window.parentWindow()) {
      if (auto it = shown.find(parent.get()); it != shown.end() && it->second.id) {
        setProperty(s.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &it->second.id);
      }
    }
    // Sent now, so the server answers while the first frame is drawn.
    drawn.offerMemory(s, s.geometry.width, s.geometry.height);
    xcb_flush(conn);
  }

  // Sends a request only when the model's frame differs from the stored geometry, so an unmoved
  // window costs nothing on each flush.
  void place(Shown& s, const appkit::Window& window) {
    const xcb_rectangle_t g = connection->toX(window.frame());
    if (g.x == s.geometry.x && g.y == s.geometry.y && g.width == s.geometry.width && g.height == s.geometry.height) {
      return;
    }
    // Each value travels as 32 bits, and a negative position must keep its sign: -5 is sent as
    // 0xfffffffb.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(static_cast<std::int32_t>(g.x)),
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(g.y)), g.width, g.height};
    xcb_configure_window(conn, s.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (g.width != s.geometry.width || g.height != s.geometry.height) {
      // The held pixels have the old size. With the width back at 0, expose sends nothing and
      // compose starts nothing until a new frame is drawn.
      s.pixels = {};
      s.shared.reset();
    }
    s.geometry = g;
  }

  // Draws what changed in the window and sends the bands of it that differ
  // from what the server holds.
  void paint(Shown& s, appkit::Window& window) {
    // True means the server has composed the frame and nothing is left to draw. drawsWhole rules
    // composing out.
    if (pictures->compose(s, window, scale, composesTurning && !drawsWhole)) return;
    drawn.paintDrawn(s, window, scale, drawsWhole, keepsStill);
    // Recorded after drawing; compose compares it on the next flush to see whether the model held
    // still.
    s.lastChanges = quartz::layerChangeCount();
  }

  void expose(const xcb_expose_event_t& e) {
    Shown* s = shownFor(shown, e.window);
    // Without a drawn frame there is nothing to send again.
    if (!s || s->pixels.width <= 0) return;
    // An exposure can date from before a resize, so it is cut to the pixels we hold: 300 wide at x
    // 700 in a frame of 800 leaves 100.
    const int x = std::min<int>(e.x, s->pixels.width), y = std::min<int>(e.y, s->pixels.height);
    drawn.upload(*s, x, y, std::min<int>(e.width, s->pixels.width - x), std::min<int>(e.height, s->pixels.height - y));
    // Comes after the upload, because the pixels we hold in the composed area are older than what
    // the server laid there.
    if (s->composed) pictures->composeFrame(*s);
    xcb_flush(conn);
  }

  // Looks each cursor up once and remembers the result, even when none could be loaded.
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
      // Set before the attempt, so a theme that cannot be read is not tried again for each new
      // cursor.
      cursorsRead = true;
      if (xcb_cursor_context_new(conn, screen, &cursorContext) < 0) cursorContext = nullptr;
    }
    // Without a context the window gets no cursor of its own and shows its parent's.
    const xcb_cursor_t id = cursorContext ? xcb_cursor_load_cursor(cursorContext, name) : xcb_cursor_t{XCB_CURSOR_NONE};
    cursors[cursor] = id;
    return id;
  }

  // Brings the server in line with the model in one pass. Windows that are gone leave first, then
  // the wanted ones are created, placed, mapped and painted, and only then come stacking, focus,
  // cursor and grab, which refer to windows that must exist by then.
  void flush() {
    auto& app = appkit::Application::shared();
    std::vector<std::shared_ptr<appkit::Window>> wanted;
    for (const auto& w : app.orderedWindows()) {
      if (w->isVisible() && !(excluded && excluded(*w))) wanted.push_back(w);
    }
    for (auto it = shown.begin(); it != shown.end();) {
      auto model = it->second.model.lock();
      // The entry must go before the loop below looks windows up by address. Otherwise a new
      // window at a dead one's address would take over its X window.
      const bool keep = model && model.get() == it->first && std::find(wanted.begin(), wanted.end(), model) != wanted.end();
      if (keep) {
        ++it;
        continue;
      }
      xcb_destroy_window(conn, it->second.id);
      // Called before the erase, which destroys the entry the id is read from.
      input.windowGone(it->second.id);
      it = shown.erase(it);
    }
    // Back to front, so each new window maps above those behind it.
    bool mappedAny = false;
    std::vector<xcb_window_t> popups;
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
      appkit::Window& window = **it;
      Shown& s = shown[&window];
      // The lookup above adds an empty entry for a new window; an id of 0 tells that its X window
      // is still to be made.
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
      // Painted after mapping, as the server need not keep anything drawn into an unmapped window.
      paint(s, window);
    }
    // Popups above everything (a window mapped now lands on top of them),
    // each one's sheets above it.
    if (mappedAny || popups != raisedPopups) {
      // Raised one after another, so the last in the list ends on top and their order from back to
      // front is kept.
      for (const xcb_window_t id : popups) {
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_STACK_MODE, above);
      }
      raisedPopups = std::move(popups);
    }
    input.pushFocus(app);
    pushCursor(app);
    input.pushGrab();
    // Requests only gather in a buffer until here; this sends what the steps above queued.
    xcb_flush(conn);
    // Comes after the flush, so the first window is on its way before the keymap is read.
    if (!shown.empty()) input.readKeyboard();
    if (afterFlush) afterFlush();
    // Gets the windows the model wants shown, not the entries of shown.
    pacing.pace(wanted, scale);
  }

  void pushCursor(appkit::Application& app) {
    if (!input.pointerHasCome()) return;
    const appkit::Cursor now = app.currentCursor();
    // Looked up once for all windows. The loop then sends a request only to those whose last
    // cursor was another.
    const std::uint32_t value[] = {cursorFor(now)};
    for (auto& [key, s] : shown) {
      if (s.cursor == now) continue;
      s.cursor = now;
      xcb_change_window_attributes(conn, s.id, XCB_CW_CURSOR, value);
    }
  }

  void handle(const xcb_generic_event_t& event) {
    // The top bit marks events that another client sent. A client message from the window manager
    // comes as 161, and without the mask it would not match 33.
    switch (event.response_type & 0x7f) {
      case XCB_EXPOSE: expose(reinterpret_cast<const xcb_expose_event_t&>(event)); break;
      case XCB_BUTTON_PRESS: input.buttonPress(reinterpret_cast<const xcb_button_press_event_t&>(event)); break;
      case XCB_BUTTON_RELEASE: input.buttonRelease(reinterpret_cast<const xcb_button_release_event_t&>(event)); break;
      case XCB_MOTION_NOTIFY: input.motion(reinterpret_cast<const xcb_motion_notify_event_t&>(event)); break;
      // Enter and leave events share one layout, as do key presses and releases, so one handler
      // takes both and a flag tells them apart.
      case XCB_ENTER_NOTIFY: input.crossing(reinterpret_cast<const xcb_enter_notify_event_t&>(event), true); break;
      case XCB_LEAVE_NOTIFY: input.crossing(reinterpret_cast<const xcb_leave_notify_event_t&>(event), false); break;
      case XCB_KEY_PRESS: input.key(reinterpret_cast<const xcb_key_press_event_t&>(event), true); break;
      case XCB_KEY_RELEASE: input.key(reinterpret_cast<const xcb_key_release_event_t&>(event), false); break;
      case XCB_FOCUS_IN: input.focusIn(reinterpret_cast<const xcb_focus_in_event_t&>(event)); break;
      case XCB_FOCUS_OUT: input.focusOut(reinterpret_cast<const xcb_focus_out_event_t&>(event)); break;
      case XCB_CONFIGURE_NOTIFY: input.configured(reinterpret_cast<const xcb_configure_notify_event_t&>(event)); break;
      case XCB_CLIENT_MESSAGE: input.clientMessage(reinterpret_cast<const xcb_client_message_event_t&>(event)); break;
      default: break;
    }
  }
};

// Begins opening the connection on another thread, so that the caller can go on meanwhile. A
// second call does nothing while one is waiting to be taken, even for another display.
void X11Presenter::connectAhead(const char* display) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto& ahead = aheadConnection();
  if (ahead) return;
  std::string name = displayName(display);
  // The thread gets its own copy of the name, since the caller's pointer need not last until it
  // runs.
  auto opened = std::async(std::launch::async, [name] { return X11Connection::open(name.c_str()); });
  ahead.emplace(AheadConnection{std::move(name), std::move(opened)});
}

// Must run on the main queue. On failure it returns the connection's error before the screen or
// any handler is touched.
Result<std::shared_ptr<X11Presenter>> X11Presenter::connect(const char* display) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto& ahead = aheadConnection();
  const bool begun = ahead && ahead->display == displayName(display);
  // get waits until the opening has ended, and a future gives its result only once. A connection
  // begun for another display stays in its slot, and a new one is opened here.
  auto connection = begun ? ahead->opened.get() : X11Connection::open(display);
  // Emptied even when the opening failed, so the next connect tries afresh.
  if (begun) ahead.reset();
  if (!connection) return connection.error();
  auto state = std::make_shared<State>(std::move(connection).value());
  // The width goes from pixels to the model's units: 3840 pixels at scale 2 are 1920.
  appkit::Screen::main().setFrame({0, 0, state->screen->width_in_pixels / state->scale, state->connection->screenHeight});
  appkit::Screen::main().setBackingScaleFactor(state->scale);
  appkit::Screen::main().setVisibleFrame(state->connection->workArea);
  // Each event is handed to the main queue, where the model lives.
  state->connection->startReading([weak = std::weak_ptr<State>(state)](std::shared_ptr<xcb_generic_event_t> event) {
    // The lambda shares ownership of the event, which therefore lasts until the main queue gets to
    // it, and holds the state weakly, so an event queued before the presenter ended is dropped.
    dispatch::Queue::main().async([weak, event] {
      if (auto self = weak.lock()) self->handle(*event);
    });
  });
  // This is how changes in the model reach the server without anyone calling flush.
  dispatch::MainQueue::shared().setIdleHandler([weak = std::weak_ptr<State>(state)] {
    if (auto self = weak.lock()) self->flush();
  });
  return std::shared_ptr<X11Presenter>(new X11Presenter(std::move(state)));
}

X11Presenter::X11Presenter(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Takes the handler away before the state goes.
X11Presenter::~X11Presenter() { dispatch::MainQueue::shared().setIdleHandler(nullptr); }

void X11Presenter::followWorkArea() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Reads the area from the server again, where connect used the one found on opening.
  appkit::Screen::main().setVisibleFrame(readWorkArea(*state_->connection));
}

// Takes effect at the next flush, which destroys the X window of a window that has become
// excluded.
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
  // Also ends composing by the server, since paint lets compose run only while this is off.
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

// Gives 0 for a window without an entry, which isMapped takes as not mapped.
std::uint32_t X11Presenter::windowId(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  return it == state_->shown.end() ? 0 : it->second.id;
}

bool X11Presenter::isMapped(const appkit::Window& window) const {
  const std::uint32_t id = windowId(window);
  if (!id) return false;
  // Asks the server and waits for its answer. The mapped flag in shown only says that mapping was
  // requested, while viewable means it has happened.
  auto cookie = xcb_get_window_attributes(state_->conn, id);
  ReplyPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(state_->conn, cookie, nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11Presenter::composes(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  return it != state_->shown.end() && it->second.composed;
}

// Reads the window's pixels back from the server, waiting for the reply. The error is noDisplay
// for each failure, including a window that is not shown.
Result<quartz::Bitmap> X11Presenter::capture(const appkit::Window& window) const {
  auto it = state_->shown.find(&window);
  if (it == state_->shown.end()) return X11Error::noDisplay;
  const xcb_rectangle_t g = it->second.geometry;
  // The server refuses this for a window that is unmapped or reaches past the screen's edge; the
  // reply is then null.
  auto cookie = xcb_get_image(state_->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, it->second.id, 0, 0, g.width, g.height, ~0u);
  ReplyPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(state_->conn, cookie, nullptr));
  // The copy below counts on 4 bytes a pixel, the usual layout at depth 24, so other depths are
  // turned down.
  if (!reply || reply->depth != 24) return X11Error::noDisplay;
  quartz::Bitmap bitmap;
  bitmap.width = g.width;
  bitmap.height = g.height;
  bitmap.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  // The smaller of the two lengths, so a reply longer than expected cannot write past the bitmap.
  std::memcpy(bitmap.pixels.data(), xcb_get_image_data(reply.get()), std::min(length, bitmap.pixels.size() * 4));
  // The top byte carries no colour at depth 24 and may hold anything. Cleared, the pixels compare
  // equal to those of onBackdrop.
  for (auto& p : bitmap.pixels) p &= 0x00ffffffu;
  return bitmap;
}

double X11Presenter::scale() const { return state_->scale; }

// Lays a premultiplied pixel over the backdrop and returns it with a clear top byte, as the
// window's format has no alpha.
std::uint32_t X11Presenter::onBackdrop(std::uint32_t p) {
  const std::uint32_t alpha = p >> 24;
  // Most pixels of a window are opaque, and each comes through here before
  // its first frame shows.
  if (alpha == 0xffu) return p & 0x00ffffffu;
  auto channel = [&](int shift) {
    const std::uint32_t source = (p >> shift) & 0xffu, backdrop = (kBackdrop >> shift) & 0xffu;
    // The source is already multiplied by its alpha, so only the backdrop is weighted: 64 at alpha
    // 128 gives 64 + 127 * 236 / 255 = 181. A clear pixel gives the backdrop itself. The cap keeps
    // a channel brighter than its alpha allows from spilling into the next one.
    return std::min<std::uint32_t>(255, source + (255 - alpha) * backdrop / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace vessora::desktop
