#include "platform/desktop/x11_input.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"
#include "platform/base/diagnostics.h"
#include "platform/desktop/x11_connection.h"
#include "platform/desktop/x11_keys.h"
#include "platform/desktop/x11_presenter.h"
#include "platform/desktop/x11_reply.h"
#include "platform/dispatch/main_queue.h"

namespace vessora::desktop {
namespace {

constexpr double kDoubleClickSeconds = 0.4;
constexpr double kDoubleClickSlop = 4;
constexpr double kGrabRetrySeconds = 0.05;

using appkit::EventType;

std::string utf8(xkb_state* state, xkb_keycode_t key) {
  char text[64] = {};
  const int length = xkb_state_key_get_utf8(state, key, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(std::min<int>(length, sizeof text - 1))) : "";
}

}  // namespace

X11Input::~X11Input() {
  awaitKeyboard();
  if (typing) xkb_state_unref(typing);
  if (plain) xkb_state_unref(plain);
  if (keymap) xkb_keymap_unref(keymap);
  if (xkb) xkb_context_unref(xkb);
}

void X11Input::windowGone(xcb_window_t id) {
  if (focused == id) focused = 0;
}

void X11Input::readKeyboard() {
  if (keyboardAsked) return;
  keyboardAsked = true;
  keymapReading = std::thread([this] {
    if (!setUpKeyboard()) {
      diagnostics::report(diagnostics::Level::warning, "desktop",
                          "keys typed in the windows are dropped: " + describe(X11Error::noKeyboard));
    }
  });
}

void X11Input::awaitKeyboard() {
  if (keymapReading.joinable()) keymapReading.join();
}

bool X11Input::setUpKeyboard() {
  if (!xkb_x11_setup_xkb_extension(connection.conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    return false;
  }
  xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection.conn);
  if (!xkb || device < 0) return false;
  keymap = xkb_x11_keymap_new_from_device(xkb, connection.conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  typing = xkb_state_new(keymap);
  plain = xkb_state_new(keymap);
  return typing && plain;
}

// Only a key window the program chose itself is pushed to the server: one
// the window manager gave the focus to was taken from it (focusIn), and
// pushing the old one back would fight the person's own choice.
void X11Input::pushFocus(appkit::Application& app) {
  auto key = app.keyWindow();
  if (key == syncedKey.lock()) return;
  auto it = key ? shown.find(key.get()) : shown.end();
  // Not on the server yet: pushed with the flush that shows it.
  if (key && it == shown.end()) return;
  syncedKey = key;
  if (!key || it->second.id == focused) return;
  focused = it->second.id;
  // A window manager keeps the focus of the windows it manages and is
  // asked for it; a popup of ours, or a desktop without one, takes it.
  if (!it->second.popup && windowManagerRuns()) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = focused;
    message.type = connection.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 1;  // from an application
    message.data.data32[1] = lastEventTime;
    xcb_send_event(connection.conn, 0, connection.screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    return;
  }
  xcb_set_input_focus(connection.conn, XCB_INPUT_FOCUS_POINTER_ROOT, focused, XCB_CURRENT_TIME);
}

bool X11Input::windowManagerRuns() const {
  auto cookie = xcb_get_property(connection.conn, 0, connection.screen->root, connection.atom("_NET_SUPPORTING_WM_CHECK"),
                                 XCB_ATOM_WINDOW, 0, 1);
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.conn, cookie, nullptr));
  return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

// While a popup that goes when the person turns away shows, a click
// anywhere else must reach us so it can close, as a tray's menus do; the
// click goes no further. A popup that stays (a pinned popover) leaves the
// rest of the screen to its owners.
void X11Input::pushGrab() {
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
    auto model = s.model.lock();
    if (model && model->hidesOnDeactivate() && !dismissed.count(s.id)) popup = s.id;
  }
  std::erase_if(dismissed, [&](xcb_window_t id) { return !popups.count(id); });
  if (popup && !grabbed) {
    auto cookie = xcb_grab_pointer(connection.conn, 1, *popup,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION,
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    ReplyPtr<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(connection.conn, cookie, nullptr));
    grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (!grabbed) {
      // Another client still holds the pointer (the tray, through the end
      // of the click that opened the popup): an empty task soon brings
      // another flush, and with it another try.
      dispatch::MainQueue::shared().asyncAfter(dispatch::seconds(kGrabRetrySeconds), [] {});
    }
  } else if (!popup && grabbed) {
    xcb_ungrab_pointer(connection.conn, XCB_CURRENT_TIME);
    grabbed = false;
  }
}

void X11Input::send(const appkit::Event& event) { appkit::Application::shared().sendEvent(event); }

void X11Input::buttonPress(const xcb_button_press_event_t& e) {
  lastEventTime = e.time;
  auto& app = appkit::Application::shared();
  const appkit::Point at = connection.fromRoot(e.root_x, e.root_y);
  if (grabbed && !insideAny(shown, e.root_x, e.root_y)) {
    // Somewhere else on the screen: for us the user turned away.
    xcb_ungrab_pointer(connection.conn, XCB_CURRENT_TIME);
    grabbed = false;
    for (const auto& [key, s] : shown) {
      if (s.popup) dismissed.insert(s.id);
    }
    app.sendEventToOtherApplication(appkit::Event::mouse(EventType::leftMouseDown, nullptr, at));
    app.deactivate();
    return;
  }
  auto window = modelFor(shown, e.event);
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
appkit::Point X11Input::pressLocal(std::int16_t rootX, std::int16_t rootY) const {
  const appkit::Point at = connection.fromRoot(rootX, rootY);
  return {at.x - pressOrigin.x, at.y - pressOrigin.y};
}

void X11Input::buttonRelease(const xcb_button_release_event_t& e) {
  lastEventTime = e.time;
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
  auto window = modelFor(shown, e.event);
  if (!window) return;
  const EventType type = e.detail == 3 ? EventType::rightMouseUp : EventType::otherMouseUp;
  send(appkit::Event::mouse(type, window, window->convertPointFromScreen(connection.fromRoot(e.root_x, e.root_y)), modifiers));
}

void X11Input::motion(const xcb_motion_notify_event_t& e) {
  pointerCame = true;
  const appkit::ModifierFlags modifiers = modifierFlags(e.state);
  if (auto window = pressWindow.lock(); window && (e.state & XCB_BUTTON_MASK_1)) {
    send(appkit::Event::mouse(EventType::leftMouseDragged, window, pressLocal(e.root_x, e.root_y), modifiers));
    return;
  }
  auto window = modelFor(shown, e.event);
  if (!window) return;
  send(appkit::Event::mouse(EventType::mouseMoved, window, window->convertPointFromScreen(connection.fromRoot(e.root_x, e.root_y)),
                            modifiers));
}

void X11Input::crossing(const xcb_enter_notify_event_t& e, bool entered) {
  pointerCame = pointerCame || entered;
  if (e.mode != XCB_NOTIFY_MODE_NORMAL) return;
  auto window = modelFor(shown, e.event);
  if (!window) return;
  // Leaving is a move to far outside, so every tracking area hears it left.
  const appkit::Point local =
      entered ? window->convertPointFromScreen(connection.fromRoot(e.root_x, e.root_y)) : appkit::Point{-1e6, -1e6};
  send(appkit::Event::mouse(EventType::mouseMoved, window, local, modifierFlags(e.state)));
}

void X11Input::key(const xcb_key_press_event_t& e, bool down) {
  lastEventTime = e.time;
  auto& app = appkit::Application::shared();
  auto window = app.keyWindow();
  if (!window) window = modelFor(shown, e.event);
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

void X11Input::focusIn(const xcb_focus_in_event_t& e) {
  if (e.detail == XCB_NOTIFY_DETAIL_POINTER || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) {
    return;
  }
  auto window = modelFor(shown, e.event);
  if (!window) return;
  focused = e.event;
  auto& app = appkit::Application::shared();
  app.activate();
  if (!window->isKeyWindow()) window->makeKeyWindow();
  // Where the focus is now is what the server already shows.
  syncedKey = app.keyWindow();
}

void X11Input::focusOut(const xcb_focus_out_event_t& e) {
  if (e.detail == XCB_NOTIFY_DETAIL_INFERIOR || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) {
    return;
  }
  // Another window of ours may take the focus next; only a focus outside
  // all of them means the user turned to something else. Ours by its id:
  // a window just closed in the model, or not drawn yet, is still ours on
  // the server.
  auto cookie = xcb_get_input_focus(connection.conn);
  ReplyPtr<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection.conn, cookie, nullptr));
  if (reply && connection.madeHere(reply->focus)) return;
  focused = 0;
  appkit::Application::shared().deactivate();
}

void X11Input::configured(const xcb_configure_notify_event_t& e) {
  // Only a window manager's own notices carry root coordinates.
  if (!(e.response_type & 0x80)) return;
  Shown* s = shownFor(shown, e.window);
  auto window = s ? s->model.lock() : nullptr;
  if (!window || s->popup) return;
  if (e.x == s->geometry.x && e.y == s->geometry.y) return;
  s->geometry.x = e.x;
  s->geometry.y = e.y;
  const appkit::Point topLeft = connection.fromRoot(e.x, e.y);
  window->setFrameTopLeftPoint(topLeft);
}

void X11Input::clientMessage(const xcb_client_message_event_t& e) {
  if (e.type != connection.atom("WM_PROTOCOLS") || e.data.data32[0] != connection.atom("WM_DELETE_WINDOW")) return;
  if (auto window = modelFor(shown, e.window)) window->performClose();
}

}  // namespace vessora::desktop
