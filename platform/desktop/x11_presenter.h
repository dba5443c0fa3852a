#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/quartz/bitmap.h"

namespace vessora::appkit {
class Window;
}

namespace vessora::desktop {

enum class X11Error { noDisplay, noKeyboard };
std::string describe(X11Error error);

// Shows the model's windows as X windows and feeds X input back as the
// model's events, so the code that tests drive headless is what people see
// and use. After each batch of main-queue work it brings the X windows in
// line with the application's shown windows (placement, stacking, key
// focus, cursor) and sends only the pixels that changed. Borderless windows
// of menu level (popovers) are placed by us, above everything; while one is
// shown, a click outside every window of ours tells the application it
// lost the user's attention. Main thread only; one per process.
class X11Presenter {
 public:
  // Connects to `display` (null: $DISPLAY), sizes the model's screen from
  // the real one and takes over the main queue's idle handler. A connection
  // begun ahead to the same display is taken, once it is set up.
  static Result<std::shared_ptr<X11Presenter>> connect(const char* display = nullptr);
  // Begins connecting to `display` on a thread of its own: the round trips
  // of setting up a connection then go on beside the rest of a program's
  // launch, not on the way from it to the first window.
  static void connectAhead(const char* display = nullptr);
  ~X11Presenter();
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // Reads again what the desktop's bars leave free on the screen (read
  // first at connection; a panel may have come or moved since): the
  // model's visible frame, under which popovers stay.
  void followWorkArea();
  // Windows never shown here (the status item's: the tray shows it).
  void setExcluded(std::function<bool(const appkit::Window&)> excluded);
  // Puts every change on screen now; the idle handler calls it.
  void flush();
  // Draws every frame of every window whole, as without areas: for
  // measuring what they save.
  void setDrawsWhole(bool whole);
  // Whether frames of areas keep what they measured of the layers that hold
  // still (the default): off, for measuring what that saves.
  void setKeepsStill(bool keeps);
  // Whether a window whose only motion is layers turning has the server
  // turn pictures of them for its frames (the default, where the server
  // has RENDER): off, for measuring what that saves.
  void setComposesTurning(bool composes);
  // Runs after each flush, for what else shows the model (the tray).
  void setAfterFlush(std::function<void()> work);
  // The X window that shows `window`, 0 when none.
  std::uint32_t windowId(const appkit::Window& window) const;
  // Whether that X window is mapped.
  bool isMapped(const appkit::Window& window) const;
  // Whether the server composes that window's frames now (tests).
  bool composes(const appkit::Window& window) const;
  // What the server holds of the window now, as 0x00RRGGBB pixels (tests).
  Result<quartz::Bitmap> capture(const appkit::Window& window) const;
  double scale() const;

  // A premultiplied renderer pixel as a window without alpha shows it: laid
  // over the backdrop every window starts from.
  static std::uint32_t onBackdrop(std::uint32_t premultiplied);

  struct State;

 private:
  explicit X11Presenter(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vessora::desktop
