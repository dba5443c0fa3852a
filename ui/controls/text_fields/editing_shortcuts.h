#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "platform/appkit/application.h"
#include "platform/appkit/editing_action.h"
#include "platform/appkit/event.h"

namespace vessora {

// One editing command bound to a key. The modifiers must equal the event's
// device-independent flags exactly, so Caps Lock or any extra modifier
// leaves the event to the field's base handling.
template <typename Key>
struct EditingShortcut {
  appkit::ModifierFlags modifiers;
  Key key;
  appkit::EditingAction action;
};

// The fields that send their own editing commands differ only in what they
// call the key: `keyOf` reads it from the event. For a key-down matching a
// shortcut, sends its action to the first responder from `sender`; true
// when some responder took it.
template <typename Key, std::size_t N, typename KeyOf>
bool sendEditingShortcut(const appkit::Event& event, const std::array<EditingShortcut<Key>, N>& shortcuts,
                         KeyOf keyOf, const std::shared_ptr<appkit::Object>& sender) {
  if (event.type != appkit::EventType::keyDown) return false;
  const auto modifiers = event.modifierFlags & appkit::modifier::deviceIndependentMask;
  for (const auto& s : shortcuts) {
    if (s.modifiers == modifiers && s.key == keyOf(event)) {
      return appkit::Application::shared().sendAction(appkit::selector(s.action), nullptr, sender);
    }
  }
  return false;
}

}  // namespace vessora
