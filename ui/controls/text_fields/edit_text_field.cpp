#include "ui/controls/text_fields/edit_text_field.h"

#include "ui/controls/text_fields/editing_shortcuts.h"

namespace vessora {

namespace {

constexpr appkit::ModifierFlags kCommand = appkit::modifier::command;
constexpr std::array<EditingShortcut<std::uint16_t>, 6> kShortcuts{{
    {kCommand, appkit::keycode::a, "selectAll:"},
    {kCommand, appkit::keycode::z, "undo:"},
    {kCommand, appkit::keycode::x, "cut:"},
    {kCommand, appkit::keycode::c, "copy:"},
    {kCommand, appkit::keycode::v, "paste:"},
    {appkit::modifier::shift | kCommand, appkit::keycode::z, "redo:"},
}};

}  // namespace

bool EditTextField::performKeyEquivalent(const appkit::Event& event) {
  // By physical key: the same keys edit on every keyboard layout.
  const auto keyCode = [](const appkit::Event& e) { return e.keyCode; };
  return sendEditingShortcut(event, kShortcuts, keyCode, sharedAs<appkit::Object>()) ||
         TextField::performKeyEquivalent(event);
}

}  // namespace vessora
