#pragma once

#include <string_view>

#include "platform/markdown/attributed_text.h"

namespace vessora::markdown {

// Renders Markdown from outside the program. Raw HTML stays literal text and
// is never interpreted; only http, https and mailto links become links, any
// other link keeps its text and loses its target. Blocks stand apart by an
// empty line, list items one to a line behind their bullet ("•") or number
// ("1.").
class MarkdownRenderer {
 public:
  explicit MarkdownRenderer(TextStyle bodyStyle) : bodyStyle_(std::move(bodyStyle)) {}

  AttributedText render(std::string_view markdown) const;

  // Whether a link target may be followed.
  static bool isActiveLink(std::string_view target);

 private:
  TextStyle bodyStyle_;
};

}  // namespace vessora::markdown
