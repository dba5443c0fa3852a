/*
 * Checks the three key translations with fixed inputs and no X server: key codes by position,
 * modifier bits by mask, and the text handed to the model's controls.
 */
#include "platform/desktop/x11_keys.h"

#include <gtest/gtest.h>

namespace vessora::desktop {
namespace {

namespace k = appkit::keycode;
namespace m = appkit::modifier;

TEST(X11KeysTest, KeysAreNamedByWhereTheySitNotByWhatTheyType) {
  // X key code (scan code + 8) -> the model's key.
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {38, k::a}, {24, k::q}, {52, k::z}, {25, k::w}, {47, k::semicolon}, {58, k::m},
      {36, k::returnKey}, {22, k::deleteKey}, {9, k::escape}, {23, k::tab}, {65, k::space},
      {113, k::leftArrow}, {114, k::rightArrow}, {116, k::downArrow}, {111, k::upArrow},
  };
  for (const auto& [x, model] : cases) EXPECT_EQ(virtualKeyCode(x), model) << x;
  // 0 lies below the scan code offset and would wrap if it were subtracted. 255 passes that check,
  // becomes scan code 247 and finds no pair, so the two lines reach different returns.
  EXPECT_EQ(virtualKeyCode(0), std::nullopt);
  EXPECT_EQ(virtualKeyCode(255), std::nullopt) << "a key the model has no name for";
}

TEST(X11KeysTest, ModifiersMapToTheModelsFlags) {
  EXPECT_EQ(modifierFlags(0), 0u);
  EXPECT_EQ(modifierFlags(1), m::shift);
  EXPECT_EQ(modifierFlags(2), m::capsLock);
  EXPECT_EQ(modifierFlags(4), m::command);
  EXPECT_EQ(modifierFlags(8), m::option);
  EXPECT_EQ(modifierFlags(64), m::control);
  // Mouse buttons held and the keyboard group are not modifiers.
  EXPECT_EQ(modifierFlags(1u | 4u | 256u | (1u << 13)), m::shift | m::command);
}

TEST(X11KeysTest, EditingKeysTypeWhatTheModelsControlsRead) {
  // The keymap's backspace character must be replaced, while the "é" below, two bytes in UTF-8,
  // must come through untouched.
  EXPECT_EQ(modelCharacters(k::deleteKey, "\b"), "\x7f");
  EXPECT_EQ(modelCharacters(k::returnKey, "\r"), "\r");
  EXPECT_EQ(modelCharacters(k::leftArrow, ""), "");
  EXPECT_EQ(modelCharacters(k::a, "é"), "é");
}

}  // namespace
}  // namespace vessora::desktop
