/*
 * Pins down which bytes printableText rewrites, that a second pass changes nothing, and what
 * writeLogLine puts in a stream.
 */
#include "platform/base/printable_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vessora {
namespace {

TEST(PrintableTextTest, ControlCharactersAreEscapedAndNothingElse) {
  EXPECT_EQ(printableText("plain /Applications/Vessora VPN.app ünïcode \\x"),
            "plain /Applications/Vessora VPN.app ünïcode \\x");
  EXPECT_EQ(printableText("a\nipc: forged\r\tb"), "a\\nipc: forged\\r\\tb");
  // The explicit length of 6 keeps the null byte and the DEL after it in the string.
  EXPECT_EQ(printableText(std::string("\x1b[2J\x00\x7f", 6)), "\\x1b[2J\\x00\\x7f");
  // The literal is split after \x9b so that "31" is not read as more hex digits; U+00A0, just past
  // the C1 range, stays.
  EXPECT_EQ(printableText("next\xc2\x85line \xc2\x9b" "31m \xc2\xa0"), "next\\u0085line \\u009b31m \xc2\xa0");
  // A trailing lead byte on its own is kept as it is.
  EXPECT_EQ(printableText("end\xc2"), "end\xc2");
}

TEST(PrintableTextTest, EscapingTwiceReadsTheSameAsOnce) {
  const std::string once = printableText("x\ny\x01z\xc2\x85");
  EXPECT_EQ(printableText(once), once);
  for (char c : once) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
}

TEST(PrintableTextTest, ALogLineIsWrittenEscapedAndEndedOnce) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  writeLogLine(stream, "ready\nipc: forged");
  writeLogLine(stream, "next");
  std::rewind(stream);
  char buffer[64] = {};
  const std::size_t read = std::fread(buffer, 1, sizeof buffer, stream);
  std::fclose(stream);
  // Two calls leave two real newlines; the one inside the first text comes out as a backslash and
  // an n.
  EXPECT_EQ(std::string(buffer, read), "ready\\nipc: forged\nnext\n");
}

}  // namespace
}  // namespace vessora
