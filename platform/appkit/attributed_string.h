#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/color.h"
#include "platform/quartz/font.h"

namespace vessora::appkit {

// Text in runs that share their look; a run with a link is clickable.
// Positions count bytes of the UTF-8 text.
struct AttributedString {
  struct Run {
    std::string text;
    quartz::Font font = quartz::Font::system(13);
    quartz::Color color = quartz::Color::black();
    std::optional<std::string> link;
    bool underline = false;
    // How far right of the text's left edge this run's text starts a line,
    // and where it goes on after a narrower piece (a list item's bullet).
    double headIndent = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<Run> runs;

  std::string string() const;
  size_t length() const;
  friend bool operator==(const AttributedString&, const AttributedString&) = default;
};

}  // namespace vessora::appkit
