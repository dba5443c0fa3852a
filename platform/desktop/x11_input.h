#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <set>
#include <thread>

#include "platform/appkit/types.h"
#include "platform/desktop/x11_shown.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vessora::appkit {
class Application;
struct Event;
class Window;
}  // namespace vessora::appkit

namespace vessora::desktop {

class X11Connection;

// The pointer and the keyboard: X input as the model's events, and the
// model's key window and popups as the X focus and pointer grab. Main
// thread only, but for the keymap, read on a thread of its own.
class X11Input {
 public:
  X11Input(X11Connection& connection, ShownWindows& shown) : connection(connection), shown(shown) {}
  ~X11Input();
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  void readKeyboard();
  void awaitKeyboard();

  void buttonPress(const xcb_button_press_event_t& e);
  void buttonRelease(const xcb_button_release_event_t& e);
  void motion(const xcb_motion_notify_event_t& e);
  void crossing(const xcb_enter_notify_event_t& e, bool entered);
  void key(const xcb_key_press_event_t& e, bool down);
  void focusIn(const xcb_focus_in_event_t& e);
  void focusOut(const xcb_focus_out_event_t& e);
  void configured(const xcb_configure_notify_event_t& e);
  void clientMessage(const xcb_client_message_event_t& e);

  void pushFocus(appkit::Application& app);
  void pushGrab();
  // The X window `id` is gone.
  void windowGone(xcb_window_t id);
  bool pointerHasCome() const { return pointerCame; }

 private:
  bool setUpKeyboard();
  bool windowManagerRuns() const;
  void send(const appkit::Event& event);
  appkit::Point pressLocal(std::int16_t rootX, std::int16_t rootY) const;

  X11Connection& connection;
  ShownWindows& shown;
  xcb_window_t focused = 0;
  // The model's key window the X focus was last brought in line with, by
  // us or by the window manager.
  std::weak_ptr<appkit::Window> syncedKey;
  // The server's time of the last input: a window manager weighs a request
  // for the focus by it.
  xcb_timestamp_t lastEventTime = XCB_CURRENT_TIME;
  // The cursor is set only once the pointer came over a window of ours.
  bool pointerCame = false;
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
};

}  // namespace vessora::desktop
