/*
 * Runs substring over a table of ranges that fit, overrun, start early or are empty, in ASCII and
 * multi-byte text.
 */
#include "foundation/support/substring.h"

#include <gtest/gtest.h>

#include <limits>

namespace vessora {
namespace {

TEST(SubstringTest, CutsTheRangeToTheText) {
  constexpr auto huge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string_view text;
    TextRange range;
    std::optional<std::string> expected;
  };
  // For {-2, 4} the end is -2 + 4 = 2 and the start is raised to 0, giving "he". With {3, huge}
  // the sum overflows and the end becomes the character count, 5. In the accented text {1, 3}
  // covers three characters but four bytes.
  const Case cases[] = {
      {"PUSH_REPLY,route 10.0.0.1", {11, 5}, "route"},
      {"hello", {0, 5}, "hello"},
      {"hello", {3, 10}, "lo"},  // runs past the end: the rest
      {"hello", {3, huge}, "lo"},
      {"hello", {5, 1}, std::nullopt},  // starts at the end
      {"hello", {2, 0}, std::nullopt},  // empty range
      {"hello", {9, 2}, std::nullopt},
      {"hello", {-2, 4}, "he"},
      {"hello", {2, -1}, std::nullopt},
      {"", {0, 1}, std::nullopt},
      {"h\xc3\xa9llo \xe2\x9c\x93!", {1, 3}, "\xc3\xa9ll"},  // characters, not bytes
      {"h\xc3\xa9llo \xe2\x9c\x93!", {6, 2}, "\xe2\x9c\x93!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substring(c.text, c.range), c.expected) << c.text << " " << c.range.location << "," << c.range.length;
  }
}

}  // namespace
}  // namespace vessora
