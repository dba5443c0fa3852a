#include "ui/controls/text_fields/rounded_text_field.h"

#include <string_view>

#include "ui/controls/text_fields/editing_shortcuts.h"

namespace vessora {

namespace {

using Edit = appkit::EditingAction;
constexpr appkit::ModifierFlags kCommand = appkit::modifier::command;
// Shift is part of the character: Command-Shift-Z reads "Z".
constexpr std::array<EditingShortcut<std::string_view>, 6> kShortcuts{{
    {appkit::modifier::shift | kCommand, "Z", Edit::redo},
    {kCommand, "x", Edit::cut},
    {kCommand, "c", Edit::copy},
    {kCommand, "v", Edit::paste},
    {kCommand, "z", Edit::undo},
    {kCommand, "a", Edit::selectAll},
}};

}  // namespace

void RoundedTextField::setUp() {
  RoundedField::setUp();
  setUsesSingleLineMode(true);
}

bool RoundedTextField::performKeyEquivalent(const appkit::Event& event) {
  // By character: the keys follow the letters of the active layout.
  const auto character = [](const appkit::Event& e) { return std::string_view(e.charactersIgnoringModifiers); };
  return sendEditingShortcut(event, kShortcuts, character, sharedAs<appkit::Object>()) ||
         TextField::performKeyEquivalent(event);
}

}  // namespace vessora
