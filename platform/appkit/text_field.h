#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/formatter.h"

namespace vessora::appkit {

class FieldEditor;
class TextField;

// Told as the user edits a field, and asked first about the editor's
// commands ("insertNewline:", "insertTab:", "cancelOperation:"); true from
// `doCommand` means the delegate handled it.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual void controlTextDidBeginEditing(TextField&) {}
  virtual void controlTextDidChange(TextField&) {}
  virtual void controlTextDidEndEditing(TextField&) {}
  virtual bool doCommand(TextField&, std::string_view /*command*/) { return false; }
};

// A label or an editable text box. Editing goes through the window's field
// editor, which becomes first responder when the field is clicked or made
// first responder. A formatter may refuse edits as they are typed. Return
// and Tab end the editing and send the action (the text is then final).
class TextField : public Control {
 public:
  explicit TextField(Rect frame = {}) : Control(frame) {}
  // A borderless, non-editable label.
  static std::shared_ptr<TextField> labelWithString(std::string text);
  // A bezeled, editable field.
  static std::shared_ptr<TextField> textFieldWithString(std::string text);

  const std::string& placeholderString() const { return cell()->placeholderString(); }
  void setPlaceholderString(std::string placeholder);
  std::optional<quartz::Color> placeholderColor() const { return cell()->placeholderColor(); }
  void setPlaceholderColor(std::optional<quartz::Color> color) { cell()->setPlaceholderColor(color); }
  bool isEditable() const { return cell()->isEditable(); }
  void setEditable(bool editable) { cell()->setEditable(editable); }
  bool isSelectable() const { return cell()->isSelectable(); }
  void setSelectable(bool selectable) { cell()->setSelectable(selectable); }
  bool isBezeled() const { return cell()->isBezeled(); }
  void setBezeled(bool bezeled);
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered);
  bool drawsBackground() const { return cell()->drawsBackground(); }
  void setDrawsBackground(bool draws);
  std::optional<quartz::Color> backgroundColor() const { return cell()->backgroundColor(); }
  void setBackgroundColor(std::optional<quartz::Color> color);
  std::optional<quartz::Color> textColor() const { return cell()->textColor(); }
  void setTextColor(std::optional<quartz::Color> color);
  int maximumNumberOfLines() const { return maximumLines_; }
  void setMaximumNumberOfLines(int lines);
  bool usesSingleLineMode() const { return cell()->usesSingleLineMode(); }
  void setUsesSingleLineMode(bool single) { cell()->setUsesSingleLineMode(single); }
  double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
  void setPreferredMaxLayoutWidth(double width);
  bool isUnderlined() const { return underlined_; }
  void setUnderlined(bool underlined);

  std::shared_ptr<Formatter> formatter() const { return formatter_; }
  void setFormatter(std::shared_ptr<Formatter> formatter) { formatter_ = std::move(formatter); }
  // The value the formatter makes of the text; the text itself without a
  // formatter.
  std::any objectValue() const;
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // Editing.
  std::shared_ptr<FieldEditor> currentEditor() const;
  bool isEditing() const { return currentEditor() != nullptr; }
  // Ends the editing session, keeping the text as it is.
  void abortEditing();
  void selectText();

  // The rectangle the full text would need when it does not fit `frame`;
  // the zero rectangle when it fits. A wrapping field's text fits when its
  // lines do, one under the other.
  Rect expansionFrameWithFrame(Rect frame) const;
  // Whether the text breaks into lines at words: not in single-line mode
  // nor cut to one line, and either breaking by words or characters or
  // given a preferred width to grow down from.
  bool wrapsText() const;

  bool acceptsFirstResponder() const override { return isSelectable() && isEnabled(); }
  bool becomeFirstResponder() override;
  // The field editor, while the field is being edited.
  std::shared_ptr<Responder> firstResponderStandIn() override;
  void mouseDown(const Event& event) override;
  Size intrinsicContentSize() const override;

 protected:
  std::string shownText() const override;
  std::optional<quartz::Color> shownTextColor() const override;
  bool shownUnderlined() const override { return underlined_; }
  bool shownWrapped() const override { return wrapsText(); }
  // A wrapping text of several lines takes as many as it needs (at most
  // the maximum) from the top of the box down, as a paragraph reads; one
  // line sits in the middle, as on a button.
  Rect textLayerFrame(Rect title) const override;
  // Runs after each edit the field took from its editor.
  virtual void textDidChange() {}

 private:
  friend class FieldEditor;
  // From the editor: an edit the formatter may refuse (false).
  bool editorWillChange(const std::string& proposed);
  void editorDidChange();
  void editorDidEnd(std::string_view command);
  // The height of the text wrapped at `width`, and its lines, at most the
  // maximum number of lines.
  quartz::WrappedTextSize wrappedText(double width) const;

  std::shared_ptr<Formatter> formatter_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  int maximumLines_ = 0;
  double preferredMaxWidth_ = 0;
  bool underlined_ = false;
  bool beganEditing_ = false;
};

// Shows bullets in place of its text.
class SecureTextField : public TextField {
 public:
  using TextField::TextField;

 protected:
  std::shared_ptr<Cell> makeCell() const override { return make<SecureTextFieldCell>(); }
};

// A text field that sends its action as the text changes, at once or once
// typing rests, and can be cleared with its cancel button.
class SearchField : public TextField {
 public:
  // How long typing must rest before a field that does not send at once
  // sends its action.
  static constexpr double typingPause = 0.3;

  using TextField::TextField;
  bool sendsSearchStringImmediately() const { return immediately_; }
  void setSendsSearchStringImmediately(bool immediately) { immediately_ = immediately; }
  // The cancel button's path: empties the field and sends the action.
  void clear();
  std::shared_ptr<SearchFieldCell> searchFieldCell() const { return std::dynamic_pointer_cast<SearchFieldCell>(cell()); }

 protected:
  std::shared_ptr<Cell> makeCell() const override { return make<SearchFieldCell>(); }
  void setUp() override;
  void textDidChange() override;

 private:
  bool immediately_ = true;
  // Counts edits, so that only the last one of a burst sends.
  std::uint64_t edits_ = 0;
};

}  // namespace vessora::appkit
