/*
 * Draws a rounded field that is its own delegate and turns Command key presses into editing
 * actions. A press is looked up by modifiers and character, and a match is sent without a target,
 * so the responder chain finds the taker. What is not matched or not taken goes on to the base
 * class.
 */
#include "ui/controls/rounded_text_field.h"

#include <array>

#include "platform/appkit/application.h"
#include "ui/controls/rounded_field_box.h"
#include "ui/controls/text_field_chrome.h"

namespace vessora {

namespace {

struct Shortcut {
  appkit::ModifierFlags modifiers;
  const char* character;
  const char* action;
};

constexpr appkit::ModifierFlags kCommand = appkit::modifier::command;
// Shift is part of the character: Command-Shift-Z reads "Z".
constexpr std::array<Shortcut, 6> kShortcuts{{
    {appkit::modifier::shift | kCommand, "Z", "redo:"},
    {kCommand, "x", "cut:"},
    {kCommand, "c", "copy:"},
    {kCommand, "v", "paste:"},
    {kCommand, "z", "undo:"},
    {kCommand, "a", "selectAll:"},
}};

}  // namespace

void RoundedTextField::setUp() {
  TextField::setUp();
  rounded_field::style(*this, fontSize);
  setUsesSingleLineMode(true);
  setDelegate(std::static_pointer_cast<appkit::TextFieldDelegate>(sharedAs<RoundedTextField>()));
}

void RoundedTextField::viewDidMoveToWindow() {
  TextField::viewDidMoveToWindow();
  styleSharedFieldEditor(*this, rounded_field::textColor, true);
}

void RoundedTextField::draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) {
  rounded_field::drawBox(*this, context);
  TextField::draw(context, dirtyRect);
}

void RoundedTextField::controlTextDidChange(appkit::TextField&) { rounded_field::clearErrorBorder(*this); }

bool RoundedTextField::performKeyEquivalent(const appkit::Event& event) {
  if (event.type == appkit::EventType::keyDown) {
    // Keeps only the device-independent flags, because the comparison below is exact:
    // Command-Option-C matches no entry, though it contains Command.
    const auto modifiers = event.modifierFlags & appkit::modifier::deviceIndependentMask;
    for (const auto& s : kShortcuts) {
      if (s.modifiers == modifiers && event.charactersIgnoringModifiers == s.character) {
        // False means that no responder took the action. The loop then ends, since no other entry
        // has the same modifiers and character.
        if (appkit::Application::shared().sendAction(s.action, nullptr, sharedAs<appkit::Object>())) return true;
        break;
      }
    }
  }
  return TextField::performKeyEquivalent(event);
}

}  // namespace vessora
