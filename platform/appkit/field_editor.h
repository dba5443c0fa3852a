#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/cell.h"
#include "platform/appkit/responder.h"
#include "platform/quartz/color.h"

namespace vessora::appkit {

class TextField;

// The window's one text editor. While a text field is being edited the
// editor is the window's first responder: it takes the typed keys, turns
// Return, Tab and Escape into commands ("insertNewline:", "insertTab:",
// "cancelOperation:") that the field's delegate may handle first, answers
// the editing actions ("selectAll:", "copy:", "cut:", "paste:", "undo:",
// "redo:") and reports every change to the field.
class FieldEditor : public Responder {
 public:
  struct Range {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  std::shared_ptr<TextField> client() const { return client_.lock(); }
  const std::string& string() const { return text_; }
  // Sets the text without telling the field (the field's own updates).
  void setString(std::string text);
  Range selectedRange() const { return selection_; }
  void setSelectedRange(Range range);
  std::optional<quartz::Color> insertionPointColor() const { return caretColor_; }
  void setInsertionPointColor(std::optional<quartz::Color> color) { caretColor_ = color; }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }

  // Editing as the user does it.
  void insertText(const std::string& text);
  void deleteBackward();
  // Runs a command: the field's delegate first, then the editor's own.
  void doCommand(std::string_view command);

  bool acceptsFirstResponder() const override { return true; }
  bool resignFirstResponder() override;
  void keyDown(const Event& event) override;

 protected:
  void setUp() override;

 private:
  friend class TextField;
  void attach(const std::shared_ptr<TextField>& field);
  void detach();
  void replaceSelection(const std::string& text);
  void commit(std::string text, Range selection);

  std::weak_ptr<TextField> client_;
  std::string text_;
  Range selection_;
  std::optional<quartz::Color> caretColor_;
  TextAlignment alignment_ = TextAlignment::natural;
  using History = std::vector<std::pair<std::string, Range>>;
  // Moves the last state of `from` in, keeping the current one in `to`.
  void step(History& from, History& to);
  History undo_;
  History redo_;
};

}  // namespace vessora::appkit
