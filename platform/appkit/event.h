#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/types.h"

namespace vessora::appkit {

class TrackingArea;
class Window;

enum class EventType {
  leftMouseDown,
  leftMouseUp,
  rightMouseDown,
  rightMouseUp,
  otherMouseDown,
  otherMouseUp,
  mouseMoved,
  leftMouseDragged,
  mouseEntered,
  mouseExited,
  keyDown,
  keyUp,
  scrollWheel,
};

// Masks for event monitors: one bit per event type.
using EventMask = std::uint64_t;
constexpr EventMask maskFor(EventType type) { return EventMask{1} << static_cast<int>(type); }
constexpr EventMask anyMouseDownMask =
    maskFor(EventType::leftMouseDown) | maskFor(EventType::rightMouseDown) | maskFor(EventType::otherMouseDown);

// Modifier flags in their device-independent positions.
using ModifierFlags = std::uint32_t;
namespace modifier {
constexpr ModifierFlags capsLock = 1u << 16;
constexpr ModifierFlags shift = 1u << 17;
constexpr ModifierFlags control = 1u << 18;
constexpr ModifierFlags option = 1u << 19;
constexpr ModifierFlags command = 1u << 20;
constexpr ModifierFlags numericPad = 1u << 21;
constexpr ModifierFlags help = 1u << 22;
constexpr ModifierFlags function = 1u << 23;
constexpr ModifierFlags deviceIndependentMask = 0xffff0000u;
}  // namespace modifier

// Virtual key codes: each names a physical key by where the letter sits on
// a US (ANSI) keyboard, whatever the active layout types with it.
namespace keycode {
constexpr std::uint16_t a = 0, s = 1, z = 6, x = 7, c = 8, v = 9, q = 12;
constexpr std::uint16_t d = 2, f = 3, h = 4, g = 5, b = 11, w = 13, e = 14, r = 15, y = 16, t = 17;
constexpr std::uint16_t o = 31, u = 32, i = 34, p = 35, l = 37, j = 38, k = 40, semicolon = 41, n = 45, m = 46;
constexpr std::uint16_t returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53;
constexpr std::uint16_t leftArrow = 123, rightArrow = 124, downArrow = 125, upArrow = 126;
}  // namespace keycode

// One input event. Tests make synthetic events with the factory functions
// and hand them to Application::sendEvent.
struct Event {
  EventType type = EventType::mouseMoved;
  // In the window's base coordinates (origin bottom-left, y up); for an
  // event without a window, in screen coordinates.
  Point locationInWindow;
  std::weak_ptr<Window> window;
  ModifierFlags modifierFlags = 0;
  int clickCount = 0;
  double timestamp = 0;
  // Keys.
  std::uint16_t keyCode = 0;
  std::string characters;
  std::string charactersIgnoringModifiers;
  bool isARepeat = false;
  // Scroll wheel, in points.
  double scrollingDeltaX = 0;
  double scrollingDeltaY = 0;
  // Entered and exited events: the area that fired.
  std::weak_ptr<TrackingArea> trackingArea;

  std::shared_ptr<Window> windowPtr() const { return window.lock(); }

  static Event mouse(EventType type, const std::shared_ptr<Window>& window, Point location,
                     ModifierFlags modifiers = 0, int clickCount = 1);
  static Event key(EventType type, const std::shared_ptr<Window>& window, std::uint16_t keyCode,
                   std::string characters, ModifierFlags modifiers = 0);
  static Event scroll(const std::shared_ptr<Window>& window, Point location, double deltaX, double deltaY);
};

}  // namespace vessora::appkit
