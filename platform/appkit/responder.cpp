/*
 * Implements the responder's table of named action handlers, the default forwarding of events
 * along the responder chain, and the factories that build mouse, key and scroll events. An action
 * is looked up in this responder's own table only, whereas an unhandled event travels from
 * responder to responder until an override takes it or the chain ends.
 */
#include "platform/appkit/responder.h"

#include "platform/appkit/event.h"
#include "platform/appkit/window.h"

namespace vessora::appkit {

// Registering a name again replaces its earlier handler.
void Responder::setActionHandler(Action action, ActionHandler handler) {
  actions_[std::move(action)] = std::move(handler);
}

void Responder::removeActionHandler(std::string_view action) {
  // Looked up first and erased by iterator: the map's transparent comparison lets find() take a
  // string_view without building a string.
  if (auto it = actions_.find(action); it != actions_.end()) actions_.erase(it);
}

bool Responder::respondsToAction(std::string_view action) const { return actions_.find(action) != actions_.end(); }

// The result says whether a handler was found and run, not what the handler achieved.
bool Responder::tryToPerform(std::string_view action, const std::shared_ptr<Object>& sender) {
  auto it = actions_.find(action);
  if (it == actions_.end()) return false;
  // A copy, so that a handler may replace itself while it runs.
  ActionHandler handler = it->second;
  handler(sender);
  return true;
}

// The call on the next responder is virtual, so an override there can stop the event; with no next
// responder the event is dropped.
#define VESSORA_FORWARD_EVENT(name)                                   \
  void Responder::name(const Event& event) {                          \
    if (auto next = nextResponder()) next->name(event);               \
  }
VESSORA_FORWARD_EVENT(mouseDown)
VESSORA_FORWARD_EVENT(mouseUp)
VESSORA_FORWARD_EVENT(rightMouseDown)
VESSORA_FORWARD_EVENT(rightMouseUp)
VESSORA_FORWARD_EVENT(otherMouseDown)
VESSORA_FORWARD_EVENT(mouseDragged)
VESSORA_FORWARD_EVENT(mouseMoved)
VESSORA_FORWARD_EVENT(mouseEntered)
VESSORA_FORWARD_EVENT(mouseExited)
VESSORA_FORWARD_EVENT(scrollWheel)
VESSORA_FORWARD_EVENT(keyDown)
VESSORA_FORWARD_EVENT(keyUp)
#undef VESSORA_FORWARD_EVENT

bool Responder::performKeyEquivalent(const Event&) { return false; }

Event Event::mouse(EventType type, const std::shared_ptr<Window>& window, Point location, ModifierFlags modifiers,
                   int clickCount) {
  Event e;
  e.type = type;
  e.window = window;
  e.locationInWindow = location;
  e.modifierFlags = modifiers;
  e.clickCount = clickCount;
  return e;
}

Event Event::key(EventType type, const std::shared_ptr<Window>& window, std::uint16_t keyCode, std::string characters,
                 ModifierFlags modifiers) {
  Event e;
  e.type = type;
  e.window = window;
  e.keyCode = keyCode;
  // Copied before the move on the next line empties the argument; both fields receive the same
  // text, whatever the modifiers.
  e.charactersIgnoringModifiers = characters;
  e.characters = std::move(characters);
  e.modifierFlags = modifiers;
  return e;
}

Event Event::scroll(const std::shared_ptr<Window>& window, Point location, double deltaX, double deltaY) {
  Event e;
  e.type = EventType::scrollWheel;
  e.window = window;
  e.locationInWindow = location;
  e.scrollingDeltaX = deltaX;
  e.scrollingDeltaY = deltaY;
  return e;
}

}  // namespace vessora::appkit
