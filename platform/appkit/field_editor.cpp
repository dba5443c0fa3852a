/*
 * Edits the text of one attached field at a time. Typed keys arrive in keyDown and become either
 * inserted text or named commands, which the field's delegate may take first. User edits pass
 * through replaceSelection to commit, which asks the field, records the old state for undo and
 * reports the change. Undo and redo swap states between two stacks through step. Ending an edit
 * detaches the field before telling it, so that giving up first responder does not report the end
 * twice.
 */
#include "platform/appkit/field_editor.h"

#include <set>

#include "platform/appkit/editing_action.h"
#include "platform/appkit/event.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"

namespace vessora::appkit {

void FieldEditor::setUp() {
  Responder::setUp();
  // Raw `this`: the handlers live in this object's own table.
  setActionHandler(selector(EditingAction::selectAll), [this](const auto&) { setSelectedRange({0, text_.size()}); });
  setActionHandler(selector(EditingAction::copy), [this](const auto&) {
    // An empty selection leaves the pasteboard as it was.
    if (selection_.length > 0) Pasteboard::general().setString(text_.substr(selection_.location, selection_.length));
  });
  setActionHandler(selector(EditingAction::cut), [this](const auto&) {
    if (selection_.length == 0) return;
    Pasteboard::general().setString(text_.substr(selection_.location, selection_.length));
    replaceSelection({});
  });
  setActionHandler(selector(EditingAction::paste), [this](const auto&) {
    if (auto text = Pasteboard::general().string()) replaceSelection(*text);
  });
  setActionHandler(selector(EditingAction::undo), [this](const auto&) { step(undo_, redo_); });
  setActionHandler(selector(EditingAction::redo), [this](const auto&) { step(redo_, undo_); });
}

// Starts a fresh session: the field's whole text is selected, so typing replaces it, and no undo
// step reaches back into an earlier session.
void FieldEditor::attach(const std::shared_ptr<TextField>& field) {
  if (client().get() != field.get()) detach();
  client_ = field;
  text_ = field->stringValue();
  selection_ = {0, text_.size()};
  undo_.clear();
  redo_.clear();
}

void FieldEditor::detach() {
  client_.reset();
  undo_.clear();
  redo_.clear();
}

// Leaves the caret at the end and adds no undo step.
void FieldEditor::setString(std::string text) {
  text_ = std::move(text);
  selection_ = {text_.size(), 0};
}

// Clamps the location first, so the subtraction for the length cannot wrap below zero. In "abc",
// {2, 5} becomes {2, 1} and {9, 1} becomes {3, 0}. Positions count bytes, not characters.
void FieldEditor::setSelectedRange(Range range) {
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  selection_ = range;
}

void FieldEditor::commit(std::string text, Range selection) {
  auto field = client();
  // A refusal returns before anything is touched, so text, selection and both histories stay as
  // they were.
  if (field && !field->editorWillChange(text)) return;
  undo_.emplace_back(text_, selection_);
  // A new edit starts a new branch, so the undone states no longer follow from the text.
  redo_.clear();
  text_ = std::move(text);
  setSelectedRange(selection);
  if (field) field->editorDidChange();
}

// Serves undo and redo alike, with the stacks exchanged. Unlike commit, it does not ask the field
// through editorWillChange; it just reports the result.
void FieldEditor::step(History& from, History& to) {
  if (from.empty()) return;
  auto [text, range] = std::move(from.back());
  from.pop_back();
  to.emplace_back(text_, selection_);
  text_ = std::move(text);
  setSelectedRange(range);
  if (auto field = client()) field->editorDidChange();
}

// Puts the caret after the new text: replacing {1, 3} of "hello" with "a" gives "hao" and a caret
// at 2.
void FieldEditor::replaceSelection(const std::string& text) {
  std::string next = text_;
  next.replace(selection_.location, selection_.length, text);
  commit(std::move(next), {selection_.location + text.size(), 0});
}

void FieldEditor::insertText(const std::string& text) { replaceSelection(text); }

void FieldEditor::deleteBackward() {
  if (selection_.length == 0) {
    if (selection_.location == 0) return;
    // Back over one whole UTF-8 character.
    size_t start = selection_.location - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    // Selects the character so that replaceSelection removes it. With "aé" and the caret at byte
    // 3, the loop steps from 2 back to 1 and the range becomes {1, 2}.
    selection_ = {start, selection_.location - start};
  }
  replaceSelection({});
}

namespace {

// The focus moves along the next-key-view chain to the first view there
// that takes it; a chain that loops back ends the search.
void selectKeyViewFollowing(Window& window, const View& view) {
  // Starting with the view itself in the set ends the walk when the chain returns to it, or to any
  // other view already visited.
  std::set<const View*> seen{&view};
  for (auto next = view.nextKeyView(); next && seen.insert(next.get()).second; next = next->nextKeyView()) {
    if (next->window().get() != &window || next->isHiddenOrHasHiddenAncestor()) continue;
    if (next->acceptsFirstResponder() && window.makeFirstResponder(next)) return;
  }
}

}  // namespace

void FieldEditor::doCommand(std::string_view command) {
  auto field = client();
  if (field) {
    if (auto d = field->delegate(); d && d->doCommand(*field, command)) return;
  }
  if (command == "insertNewline:" || command == "insertTab:" || command == "cancelOperation:") {
    if (!field) return;
    auto w = field->window();
    // Must come before the focus change: resignFirstResponder then finds no client and does not
    // call editorDidEnd a second time.
    detach();
    if (w && w->firstResponder().get() == this) w->makeFirstResponder(nullptr);
    if (command != "cancelOperation:") field->editorDidEnd(command);
    else field->editorDidEnd({});
    // Focus moves last, after the field has finished its edit, so the next field can attach to
    // this editor.
    if (command == "insertTab:" && w) selectKeyViewFollowing(*w, *field);
  } else if (command == "deleteBackward:") {
    deleteBackward();
  }
}

// Losing focus by another route, such as a click elsewhere, ends the edit with an empty command.
// With no client there is nothing to report, and focus is given up either way.
bool FieldEditor::resignFirstResponder() {
  if (auto field = client()) {
    detach();
    field->editorDidEnd({});
  }
  return true;
}

void FieldEditor::keyDown(const Event& event) {
  // Command and Control combinations are not typed text, so they insert nothing here.
  if (event.modifierFlags & (modifier::command | modifier::control)) return;
  switch (event.keyCode) {
    case keycode::returnKey: doCommand("insertNewline:"); return;
    case keycode::tab: doCommand("insertTab:"); return;
    case keycode::escape: doCommand("cancelOperation:"); return;
    case keycode::deleteKey: doCommand("deleteBackward:"); return;
    default: break;
  }
  if (!event.characters.empty()) insertText(event.characters);
}

}  // namespace vessora::appkit
