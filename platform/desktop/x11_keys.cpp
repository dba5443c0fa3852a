/*
 * Translates X keyboard input into the model's terms through three lookups that share no state. A
 * key's position becomes a virtual key code, the event's state bits become modifier flags, and the
 * keymap's text is replaced for the few keys whose text the model's controls read differently.
 */
#include "platform/desktop/x11_keys.h"

#include <array>
#include <utility>

namespace vessora::desktop {

namespace {

constexpr std::uint32_t kScanCodeOffset = 8;

// Kernel scan code, model key code.
constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 62> kKeys = {{
    {30, 0},   {31, 1},   {32, 2},   {33, 3},   {35, 4},   {34, 5},   {44, 6},   {45, 7},   {46, 8},
    {47, 9},   {48, 11},  {16, 12},  {17, 13},  {18, 14},  {19, 15},  {21, 16},  {20, 17},  {2, 18},
    {3, 19},   {4, 20},   {5, 21},   {7, 22},   {6, 23},   {13, 24},  {10, 25},  {8, 26},   {12, 27},
    {9, 28},   {11, 29},  {27, 30},  {24, 31},  {22, 32},  {26, 33},  {23, 34},  {25, 35},  {28, 36},
    {38, 37},  {36, 38},  {40, 39},  {37, 40},  {39, 41},  {43, 42},  {51, 43},  {53, 44},  {49, 45},
    {50, 46},  {52, 47},  {15, 48},  {57, 49},  {41, 50},  {14, 51},  {1, 53},   {105, 123}, {106, 124},
    {108, 125}, {103, 126}, {96, 76}, {111, 117}, {102, 115}, {107, 119}, {104, 116}, {109, 121},
}};

// X's core modifier bits.
constexpr std::uint16_t kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kMod1 = 1u << 3, kMod4 = 1u << 6;

}  // namespace

std::optional<std::uint16_t> virtualKeyCode(std::uint32_t xKeyCode) {
  // Tested before the subtraction, which is unsigned: key code 3 would wrap to 4294967291 instead
  // of going negative.
  if (xKeyCode < kScanCodeOffset) return std::nullopt;
  const std::uint32_t scan = xKeyCode - kScanCodeOffset;
  // X key code 38 is scan code 30, whose pair gives the model's key 0. A scan code without a pair
  // falls through to nullopt.
  for (const auto& [code, key] : kKeys) {
    if (code == scan) return key;
  }
  return std::nullopt;
}

appkit::ModifierFlags modifierFlags(std::uint16_t xState) {
  namespace m = appkit::modifier;
  // Bits not tested below are dropped: a state of 0x105 gives shift and command, and its 0x100
  // leaves no trace.
  appkit::ModifierFlags flags = 0;
  if (xState & kShift) flags |= m::shift;
  if (xState & kLock) flags |= m::capsLock;
  if (xState & kControl) flags |= m::command;
  if (xState & kMod1) flags |= m::option;
  if (xState & kMod4) flags |= m::control;
  return flags;
}

std::string modelCharacters(std::uint16_t virtualKey, std::string typed) {
  switch (virtualKey) {
    case appkit::keycode::deleteKey: return "\x7f";
    case appkit::keycode::returnKey:
    // kKeys gives this code to scan code 96; it types the same text as return.
    case 76: return "\r";
    case appkit::keycode::leftArrow:
    case appkit::keycode::rightArrow:
    case appkit::keycode::downArrow:
    case appkit::keycode::upArrow: return {};
    default: return typed;
  }
}

}  // namespace vessora::desktop
