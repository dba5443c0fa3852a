#pragma once

#include <optional>
#include <string>

namespace vessora::appkit {

// The general pasteboard, holding plain text. In-process: copying and
// pasting work within the application.
class Pasteboard {
 public:
  static Pasteboard& general() {
    static Pasteboard board;
    return board;
  }
  void clearContents() { text_.reset(); ++changeCount_; }
  void setString(std::string text) {
    text_ = std::move(text);
    ++changeCount_;
  }
  std::optional<std::string> string() const { return text_; }
  int changeCount() const { return changeCount_; }

 private:
  std::optional<std::string> text_;
  int changeCount_ = 0;
};

}  // namespace vessora::appkit
