#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/appkit/types.h"
#include "platform/base/result.h"

namespace vessora::desktop {

// The connection to the X server: set up in one round trip, the scale of
// the screen, the atoms we use, and the pump of the events the server
// sends. Geometry: the model's screen has its origin bottom-left in points,
// X's top-left in pixels.
class X11Connection {
 public:
  // Connects to `display` (null: $DISPLAY); the keymap itself is read later.
  static Result<std::unique_ptr<X11Connection>> open(const char* display);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // xcb may be waited on from another thread: each event the server sends
  // goes to `post` there, until `stopReading`.
  void startReading(std::function<void(std::shared_ptr<xcb_generic_event_t>)> post);
  void stopReading();

  xcb_atom_t atom(const std::string& name) const;
  xcb_rectangle_t toX(appkit::Rect frame) const;
  appkit::Point fromRoot(double x, double y) const;
  // Whether this connection made `id`: the server hands each client a range.
  bool madeHere(xcb_window_t id) const;

  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  double scale = 1;
  double screenHeight = 0;  // points
  // What the desktop's bars left free when the connection was made.
  std::optional<appkit::Rect> workArea;
  // Copies from the composed frames' back picture bring no "nothing
  // exposed" event, each of which would bring another flush.
  xcb_gcontext_t gc = 0;
  // Whether the server may map memory we hand it: it has MIT-SHM; the
  // first attachment tells whether its version takes a descriptor.
  bool sharesMemory = false;

 private:
  X11Connection() = default;
  void internAtoms(std::initializer_list<const char*> names);
  xcb_get_property_cookie_t askResources();
  double readScale(xcb_get_property_cookie_t cookie);
  void read();

  xcb_window_t wake = 0;
  std::map<std::string, xcb_atom_t> atoms;
  std::function<void(std::shared_ptr<xcb_generic_event_t>)> post_;
  std::atomic<bool> stopping = false;
  std::thread reader;
};

}  // namespace vessora::desktop
