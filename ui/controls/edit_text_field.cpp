/*
 * Turns the usual editing shortcuts into action messages before the base text field sees the key.
 * A matching key press is sent as an action, and the base class gets whatever no one took.
 */
#include "ui/controls/edit_text_field.h"

#include <array>

#include "platform/appkit/application.h"

namespace vessora {

namespace {

struct Shortcut {
  appkit::ModifierFlags modifiers;
  std::uint16_t keyCode;
  const char* action;
};

constexpr appkit::ModifierFlags kCommand = appkit::modifier::command;
constexpr std::array<Shortcut, 6> kShortcuts{{
    {kCommand, appkit::keycode::a, "selectAll:"},
    {kCommand, appkit::keycode::z, "undo:"},
    {kCommand, appkit::keycode::x, "cut:"},
    {kCommand, appkit::keycode::c, "copy:"},
    {kCommand, appkit::keycode::v, "paste:"},
    {appkit::modifier::shift | kCommand, appkit::keycode::z, "redo:"},
}};

}  // namespace

bool EditTextField::performKeyEquivalent(const appkit::Event& event) {
  if (event.type == appkit::EventType::keyDown) {
    // The modifiers must match exactly, so Shift-Command-Z misses the plain Command-Z entry and
    // goes on to redo.
    const auto modifiers = event.modifierFlags & appkit::modifier::deviceIndependentMask;
    for (const auto& s : kShortcuts) {
      if (s.modifiers == modifiers && s.keyCode == event.keyCode) {
        if (appkit::Application::shared().sendAction(s.action, nullptr, sharedAs<appkit::Object>())) return true;
        // An action nobody handled still falls through to the base class.
        break;
      }
    }
  }
  return TextField::performKeyEquivalent(event);
}

}  // namespace vessora
