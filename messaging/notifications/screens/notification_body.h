#pragma once

#include <string_view>

#include "platform/appkit/attributed_string.h"

namespace vessora {

// A message body's Markdown as the list shows it: the renderer's runs in
// the body style, strong text in the bold face, emphasis slanted, links
// underlined, list items indented behind their markers.
appkit::AttributedString attributedBody(std::string_view markdown);

// The first `maxLines` lines of `text` as a text view of `width` lays it
// out; the whole text when it takes no more.
appkit::AttributedString cutToLines(const appkit::AttributedString& text, double width, int maxLines);

}  // namespace vessora
