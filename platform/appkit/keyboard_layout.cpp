/*
 * Builds key events whose characters come from a letter table per layout, with a shared switch for
 * keys such as Space and Return. keyEvent starts from the shared characters and overwrites them
 * when the layout has a letter for the key.
 */
#include "platform/appkit/keyboard_layout.h"

#include <cctype>

namespace vessora::appkit {

namespace {

std::map<std::uint16_t, char> usLetters() {
  using namespace keycode;
  return {{a, 'a'}, {b, 'b'}, {c, 'c'}, {d, 'd'}, {e, 'e'}, {f, 'f'}, {g, 'g'}, {h, 'h'}, {i, 'i'},
          {j, 'j'}, {k, 'k'}, {l, 'l'}, {m, 'm'}, {n, 'n'}, {o, 'o'}, {p, 'p'}, {q, 'q'}, {r, 'r'},
          {s, 's'}, {t, 't'}, {u, 'u'}, {v, 'v'}, {w, 'w'}, {x, 'x'}, {y, 'y'}, {z, 'z'}};
}

// Starts from the US table and changes the keys that differ. The US M key is erased, so it types
// nothing here, and the letter moves to the semicolon key.
std::map<std::uint16_t, char> frenchLetters() {
  auto letters = usLetters();
  using namespace keycode;
  letters[a] = 'q';
  letters[q] = 'a';
  letters[z] = 'w';
  letters[w] = 'z';
  letters.erase(m);
  letters[semicolon] = 'm';
  return letters;
}

// Keys that type the same on every layout we model.
std::string fixedCharacters(std::uint16_t keyCode) {
  switch (keyCode) {
    case keycode::space: return " ";
    case keycode::returnKey: return "\r";
    case keycode::tab: return "\t";
    case keycode::escape: return "\x1b";
    case keycode::deleteKey: return "\x7f";
    default: return {};
  }
}

}  // namespace

const KeyboardLayout& KeyboardLayout::us() {
  // Built on first use and then shared, so callers may keep the reference.
  static const KeyboardLayout layout(usLetters());
  return layout;
}

const KeyboardLayout& KeyboardLayout::french() {
  static const KeyboardLayout layout(frenchLetters());
  return layout;
}

Event KeyboardLayout::keyEvent(EventType type, const std::shared_ptr<Window>& window, std::uint16_t keyCode,
                               ModifierFlags modifiers) const {
  Event event = Event::key(type, window, keyCode, fixedCharacters(keyCode), modifiers);
  auto letter = letters_.find(keyCode);
  // Keys without a letter ignore Shift and Caps Lock: Shift with Space still types a space.
  if (letter == letters_.end()) return event;
  const auto upper = [](char ch) { return std::string(1, static_cast<char>(std::toupper(ch))); };
  const std::string lower(1, letter->second);
  const bool shift = (modifiers & modifier::shift) != 0;
  const bool capsLock = (modifiers & modifier::capsLock) != 0;
  event.charactersIgnoringModifiers = shift ? upper(letter->second) : lower;
  // Shift and Caps Lock cancel out: with both held, C types "c", while the characters ignoring
  // modifiers are "C".
  event.characters = shift != capsLock ? upper(letter->second) : lower;
  return event;
}

}  // namespace vessora::appkit
