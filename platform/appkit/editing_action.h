#pragma once

namespace vessora::appkit {

// The text editor's standard actions. The fields that bind keys to them and
// the editor that answers them name the same enumerator, so a misspelt
// action no longer compiles into a key that silently does nothing.
enum class EditingAction { selectAll, copy, cut, paste, undo, redo };

// The action message each one is sent as.
constexpr const char* selector(EditingAction action) {
  switch (action) {
    case EditingAction::selectAll: return "selectAll:";
    case EditingAction::copy: return "copy:";
    case EditingAction::cut: return "cut:";
    case EditingAction::paste: return "paste:";
    case EditingAction::undo: return "undo:";
    case EditingAction::redo: return "redo:";
  }
  return "";
}

}  // namespace vessora::appkit
