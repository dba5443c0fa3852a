#include "foundation/support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vessora {
namespace {

// Long ASCII runs pass eight bytes at a time: a bad byte must be caught
// wherever it falls after one, and at the end of the text too.
TEST(Utf8Test, ValidityWhereverTheBadByteFalls) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, more than eight bytes", true},
      {"12345678\xc3\xa9", true},
      {"\xf4\x8f\xbf\xbf and \xe2\x82\xac", true},
      {"12345678\xc3", false},
      {"1234567\xc3", false},
      {"1234567890abcdef\x80", false},
      {"abcdefgh\xc0\xaf", false},
      {"abcdefgh\xed\xa0\x80", false},
      {"abcdefgh\xf4\x90\x80\x80", false},
      {"\xff" "abcdefghijk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vessora
