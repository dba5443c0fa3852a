#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/color.h"

namespace vessora::markdown {

struct TextStyle {
  std::string fontName;
  double size = 12;
  quartz::Color color = quartz::Color::black();
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A stretch of `AttributedText::string`, in bytes, with its looks.
struct Run {
  std::size_t location = 0;
  std::size_t length = 0;
  TextStyle style;
  bool strong = false;
  bool emphasis = false;
  bool code = false;
  // 1...6 inside a heading.
  int headingLevel = 0;
  // Steps from the left edge where the run's lines start: a list item's
  // text sits one step right of its bullet or number, each nesting or
  // quote one step more.
  int indent = 0;
  // Only for links a click may follow.
  std::optional<std::string> link;
  friend bool operator==(const Run&, const Run&) = default;
};

// Plain text with runs of attributes that cover it from start to end.
struct AttributedText {
  std::string string;
  std::vector<Run> runs;
};

}  // namespace vessora::markdown
