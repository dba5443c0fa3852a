/*
 * Maps Command key presses to editing actions through a table of modifiers and key codes, which
 * the shared shortcut helper searches with the key reader given to it.
 */
#include "ui/controls/text_fields/edit_text_field.h"

#include "ui/controls/text_fields/editing_shortcuts.h"

namespace vessora {

namespace {

using Edit = appkit::EditingAction;
constexpr appkit::ModifierFlags kCommand = appkit::modifier::command;
constexpr std::array<EditingShortcut<std::uint16_t>, 6> kShortcuts{{
    {kCommand, appkit::keycode::a, Edit::selectAll},
    {kCommand, appkit::keycode::z, Edit::undo},
    {kCommand, appkit::keycode::x, Edit::cut},
    {kCommand, appkit::keycode::c, Edit::copy},
    {kCommand, appkit::keycode::v, Edit::paste},
    {appkit::modifier::shift | kCommand, appkit::keycode::z, Edit::redo},
}};

}  // namespace

bool EditTextField::performKeyEquivalent(const appkit::Event& event) {
  // By physical key: the same keys edit on every keyboard layout.
  const auto keyCode = [](const appkit::Event& e) { return e.keyCode; };
  // The base class is asked only when the helper returns false, so a press that was handled is not
  // processed twice.
  return sendEditingShortcut(event, kShortcuts, keyCode, sharedAs<appkit::Object>()) ||
         TextField::performKeyEquivalent(event);
}

}  // namespace vessora
