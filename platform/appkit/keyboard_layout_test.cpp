/*
 * Runs a table of keys, modifiers and layouts through keyEvent and compares each field of the
 * resulting event that the layout fills in or passes on.
 */
#include "platform/appkit/keyboard_layout.h"

#include <gtest/gtest.h>

namespace vessora::appkit {
namespace {

// Covers each combination of Shift and Caps Lock on one US letter, then Command and Option, which
// leave the letter's case alone. The French rows show that the code names a key's place: the key
// coded z types "w". An arrow key, found in neither table, gives empty strings.
TEST(KeyboardLayout, TurnsKeysIntoCharactersByLayoutShiftAndCapsLock) {
  using namespace modifier;
  struct Case {
    const KeyboardLayout& layout;
    std::uint16_t keyCode;
    ModifierFlags modifiers;
    const char* characters;
    const char* ignoringModifiers;
  };
  const auto& us = KeyboardLayout::us();
  const auto& fr = KeyboardLayout::french();
  const Case cases[] = {
      {us, keycode::c, 0, "c", "c"},
      {us, keycode::c, shift, "C", "C"},
      {us, keycode::c, capsLock, "C", "c"},
      {us, keycode::c, capsLock | shift, "c", "C"},
      {us, keycode::z, command | shift, "Z", "Z"},
      {us, keycode::z, command | option, "z", "z"},
      {fr, keycode::z, command, "w", "w"},
      {fr, keycode::w, command, "z", "z"},
      {fr, keycode::a, 0, "q", "q"},
      {fr, keycode::q, shift, "A", "A"},
      {fr, keycode::semicolon, 0, "m", "m"},
      {us, keycode::space, shift, " ", " "},
      {us, keycode::returnKey, 0, "\r", "\r"},
      {fr, keycode::leftArrow, 0, "", ""},
  };
  for (const auto& c : cases) {
    // Names the key and modifiers in a failure, since all rows share the same checks.
    SCOPED_TRACE(testing::Message() << "key " << c.keyCode << " modifiers " << c.modifiers);
    const Event event = c.layout.keyEvent(EventType::keyDown, nullptr, c.keyCode, c.modifiers);
    EXPECT_EQ(event.type, EventType::keyDown);
    EXPECT_EQ(event.keyCode, c.keyCode);
    EXPECT_EQ(event.modifierFlags, c.modifiers);
    EXPECT_EQ(event.characters, c.characters);
    EXPECT_EQ(event.charactersIgnoringModifiers, c.ignoringModifiers);
  }
}

}  // namespace
}  // namespace vessora::appkit
