/*
 * Keeps a text control's look in its cell and its live editing in a field editor that belongs to
 * the window. becomeFirstResponder attaches the editor, editorWillChange lets a formatter refuse
 * an edit, editorDidChange copies accepted text into the cell and tells the delegate, and
 * editorDidEnd closes the session and may send the action. intrinsicContentSize and textLayerFrame
 * both measure through wrappedText, so the line limit shapes both. SearchField hooks into
 * textDidChange to send its action during typing.
 */
#include "platform/appkit/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/field_editor.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/queue.h"

namespace vessora::appkit {

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto field = make<TextField>();
  field->setStringValue(std::move(text));
  field->setEditable(false);
  field->setSelectable(false);
  field->setBezeled(false);
  field->setDrawsBackground(false);
  return field;
}

std::shared_ptr<TextField> TextField::textFieldWithString(std::string text) {
  auto field = make<TextField>();
  field->setStringValue(std::move(text));
  field->setEditable(true);
  field->setBezeled(true);
  field->setDrawsBackground(true);
  field->setBackgroundColor(quartz::Color::white());
  return field;
}

void TextField::setPlaceholderString(std::string placeholder) {
  cell()->setPlaceholderString(std::move(placeholder));
  contentChanged();
}

void TextField::setBezeled(bool bezeled) {
  cell()->setBezeled(bezeled);
  contentChanged();
}

void TextField::setBordered(bool bordered) {
  cell()->setBordered(bordered);
  contentChanged();
}

void TextField::setDrawsBackground(bool draws) {
  cell()->setDrawsBackground(draws);
  setNeedsDisplay(true);
}

void TextField::setBackgroundColor(std::optional<quartz::Color> color) {
  cell()->setBackgroundColor(color);
  setNeedsDisplay(true);
}

void TextField::setTextColor(std::optional<quartz::Color> color) {
  cell()->setTextColor(color);
  setNeedsDisplay(true);
}

void TextField::setMaximumNumberOfLines(int lines) {
  maximumLines_ = lines;
  contentChanged();
}

void TextField::setPreferredMaxLayoutWidth(double width) {
  preferredMaxWidth_ = width;
  contentChanged();
}

void TextField::setUnderlined(bool underlined) {
  underlined_ = underlined;
  setNeedsDisplay(true);
}

std::any TextField::objectValue() const {
  if (!formatter_) return stringValue();
  std::any value;
  if (!formatter_->getObjectValue(value, stringValue())) return {};
  return value;
}

std::shared_ptr<FieldEditor> TextField::currentEditor() const {
  auto w = window();
  auto editor = w ? w->fieldEditor(false) : nullptr;
  // The window's editor may be serving another field, so it counts as this one's only while its
  // client is this field.
  return editor && editor->client().get() == this ? editor : nullptr;
}

bool TextField::becomeFirstResponder() {
  auto w = window();
  if (!w) return false;
  auto editor = w->fieldEditor(true);
  editor->attach(sharedAs<TextField>());
  return true;
}

std::shared_ptr<Responder> TextField::firstResponderStandIn() {
  if (auto editor = currentEditor()) return editor;
  return Control::firstResponderStandIn();
}

void TextField::abortEditing() {
  if (auto editor = currentEditor()) {
    editor->detach();
    // Focus is given up only if the editor holds it, so another view that is first responder keeps
    // its place.
    if (auto w = window(); w && w->firstResponder() == editor) w->makeFirstResponder(nullptr);
  }
}

void TextField::selectText() {
  if (auto w = window()) w->makeFirstResponder(sharedAs<TextField>());
  if (auto editor = currentEditor()) editor->setSelectedRange({0, editor->string().size()});
}

void TextField::mouseDown(const Event& event) {
  if (!acceptsFirstResponder()) {
    View::mouseDown(event);
    return;
  }
  if (auto w = window(); w && !isEditing()) w->makeFirstResponder(sharedAs<TextField>());
}

bool TextField::editorWillChange(const std::string& proposed) {
  if (formatter_ && !formatter_->isPartialStringValid(proposed)) return false;
  return true;
}

void TextField::editorDidChange() {
  auto editor = currentEditor();
  if (!editor) return;
  cell()->setStringValue(editor->string());
  contentChanged();
  auto d = delegate();
  // The begin message waits for the first change rather than focus, and precedes that change's own
  // message. The flag is set even without a delegate, since editorDidEnd reads it.
  if (!beganEditing_) {
    beganEditing_ = true;
    if (d) d->controlTextDidBeginEditing(*this);
  }
  if (d) d->controlTextDidChange(*this);
  textDidChange();
}

void TextField::editorDidEnd(std::string_view command) {
  const bool began = beganEditing_;
  beganEditing_ = false;
  if (began) {
    if (auto d = delegate()) d->controlTextDidEndEditing(*this);
  }
  // Return or Tab sends the action even when nothing was typed; other commands end the session
  // without it.
  if (command == "insertNewline:" || command == "insertTab:") sendAction();
}

std::string TextField::shownText() const {
  if (isEditing()) return cell()->displayedText();
  std::string text = stringValue().empty() ? placeholderString() : cell()->displayedText();
  // The lines past the maximum go, rather than peeking out under the last.
  const double width = cell()->titleRectForBounds(bounds()).width();
  if (maximumLines_ > 0 && wrapsText() && width > 0) {
    text.resize(quartz::wrappedTextPrefix(text, font(), width, maximumLines_));
    // Drops the spaces and breaks left dangling by the cut. If nothing else remains,
    // find_last_not_of gives npos, npos + 1 wraps to 0 and the whole string goes.
    text.erase(text.find_last_not_of(" \n") + 1);
  }
  return truncatedToTitle(std::move(text));
}

std::optional<quartz::Color> TextField::shownTextColor() const {
  if (stringValue().empty() && !placeholderString().empty()) {
    return placeholderColor() ? placeholderColor() : quartz::Color::rgb255(150, 150, 150);
  }
  return textColor();
}

bool TextField::wrapsText() const {
  if (usesSingleLineMode() || maximumLines_ == 1) return false;
  const auto mode = cell()->lineBreakMode();
  return mode == LineBreakMode::wordWrapping || mode == LineBreakMode::charWrapping || preferredMaxWidth_ > 0;
}

quartz::WrappedTextSize TextField::wrappedText(double width) const {
  auto wrapped = quartz::measureWrappedText(shownText(), font(), width);
  if (maximumLines_ > 0 && wrapped.lines > maximumLines_) {
    wrapped.size.height = wrapped.size.height / wrapped.lines * maximumLines_;
    wrapped.lines = maximumLines_;
  }
  return wrapped;
}

Size TextField::intrinsicContentSize() const {
  Size size = cell()->cellSize();
  // A wrapping label with a preferred width grows downwards instead, by as
  // many lines as its words take at that width.
  if (preferredMaxWidth_ > 0 && wrapsText() && size.width > preferredMaxWidth_) {
    // Probes the cell with a box 100 wide to learn what its margins take: a title 96 wide means an
    // inset of 4, so a preferred width of 200 wraps the words at 196.
    const double inset = 100 - cell()->titleRectForBounds({0, 0, 100, 100}).width();
    const double height = wrappedText(preferredMaxWidth_ - inset).size.height;
    return {preferredMaxWidth_, std::ceil(height + inset)};
  }
  return size;
}

Rect TextField::textLayerFrame(Rect title) const {
  if (!wrapsText()) return Control::textLayerFrame(title);
  const auto wrapped = wrappedText(title.width());
  if (wrapped.lines <= 1) return Control::textLayerFrame(title);
  const double height = wrapped.size.height;
  return {title.minX(), isFlipped() ? title.minY() : title.maxY() - height, title.width(), height};
}

Rect TextField::expansionFrameWithFrame(Rect frame) const {
  const Rect title = cell()->titleRectForBounds({0, 0, frame.width(), frame.height()});
  if (wrapsText()) {
    const auto wrapped = quartz::measureWrappedText(cell()->displayedText(), font(), title.width());
    const double lineHeight = cell()->lineHeight();
    int room = std::max(1, static_cast<int>(std::floor((title.height() + 0.5) / lineHeight)));
    if (maximumLines_ > 0) room = std::min(room, maximumLines_);
    if (wrapped.lines <= room && wrapped.size.width <= title.width() + 1e-9) return {};
    // Grows by at least one line, since the line limit can cut text in a box that is tall enough,
    // where the height difference would be negative.
    return {frame.origin.x, frame.origin.y, frame.width() + std::max(0.0, wrapped.size.width - title.width()),
            frame.height() + std::max(lineHeight, wrapped.size.height - title.height())};
  }
  const Size needed = cell()->textSize(cell()->displayedText());
  if (needed.width <= title.width() + 1e-9) return {};
  return {frame.origin.x, frame.origin.y, frame.width() + needed.width - title.width(), frame.height()};
}

void SearchField::setUp() {
  TextField::setUp();
  setEditable(true);
  setBezeled(true);
}

void SearchField::textDidChange() {
  if (immediately_) {
    sendAction();
    return;
  }
  // Each edit schedules its own check and remembers its number. Of three quick edits only the
  // third still matches edits_ after the pause, so one action goes out. The weak pointer lets the
  // field die while a check waits.
  const std::uint64_t edit = ++edits_;
  std::weak_ptr<SearchField> weak = sharedAs<SearchField>();
  dispatch::Queue::main().asyncAfter(dispatch::seconds(typingPause), [weak, edit] {
    auto self = weak.lock();
    if (self && self->edits_ == edit) self->sendAction();
  });
}

void SearchField::clear() {
  // The live editor has its own string, which editorDidChange copies whole into the cell; clearing
  // the field alone would let the old text return with the next key.
  if (auto editor = currentEditor()) editor->setString({});
  setStringValue({});
  sendAction();
}

}  // namespace vessora::appkit
