#include "foundation/support/trimmed.h"

#include <gtest/gtest.h>

namespace vessora {
namespace {

TEST(TrimmedTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string text, trimmed;
  } cases[] = {
      {" \t\r\n jo \n", "jo"},
      {"\u00A0jo\u00A0", "jo"},
      {"\u2028jo\u2029", "jo"},
      {"\u0085jo\u0085", "jo"},
      {"\u3000jo smith\u3000", "jo smith"},
      {"\u2003\u202F\u205F\u1680jo\u200A", "jo"},
      {"jo\u00A0smith", "jo\u00A0smith"},
      {"\u00A0\u2028 ", ""},
      {"", ""},
      // Look-alikes that are not white space stay: zero-width space, BOM.
      {"\u200Bjo\uFEFF", "\u200Bjo\uFEFF"},
      {"Ünïcode", "Ünïcode"},
      // A broken sequence at the edge is text, not space.
      {"\xC2 jo \xC2", "\xC2 jo \xC2"},
      {" \xA0jo", "\xA0jo"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace vessora
