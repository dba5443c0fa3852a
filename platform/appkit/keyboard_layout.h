#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/appkit/event.h"

namespace vessora::appkit {

// What a physical key types under one keyboard layout. A key event carries
// both the key (its virtual key code, fixed by where the key sits) and the
// characters the layout makes of it; our events are synthetic, so this is
// the one place where a key code becomes characters, as the input source
// does for real keys. Controls then choose which of the two they read.
class KeyboardLayout {
 public:
  // The US layout, and the French one, on which A and Q, Z and W trade
  // places and M sits where the US semicolon is.
  static const KeyboardLayout& us();
  static const KeyboardLayout& french();

  // A key event for `keyCode` with `modifiers` held. The characters ignoring
  // modifiers take Shift only; the typed characters also take Caps Lock.
  // A key the layout does not know types nothing.
  Event keyEvent(EventType type, const std::shared_ptr<Window>& window, std::uint16_t keyCode,
                 ModifierFlags modifiers = 0) const;

 private:
  explicit KeyboardLayout(std::map<std::uint16_t, char> letters) : letters_(std::move(letters)) {}

  // Lower-case letter per key; keys that are not letters are shared by both
  // layouts and live in the implementation.
  std::map<std::uint16_t, char> letters_;
};

}  // namespace vessora::appkit
