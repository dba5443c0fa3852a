/*
 * Runs decodeBase64 over one table of texts, with spacing refused or skipped, where an absent
 * result means refusal.
 */
#include "platform/coding/base64.h"

#include <gtest/gtest.h>

namespace vessora {
namespace {

TEST(Base64Test, TakesOnlyTheCanonicalText) {
  struct Case {
    const char* text;
    Base64Spacing spacing;
    std::optional<std::string> bytes;
  };
  // Accepted rows cover final groups of four, three and two symbols. "QQ==" holds 16 and 16, so
  // its last four bits are zero and it gives "A"; "QR==" differs only in those bits and is
  // refused. The rows "QUJ-" and "QUJ_" show that the URL-safe alphabet is not taken, and that
  // skipping spacing does not loosen this.
  const Case cases[] = {
      {"", Base64Spacing::refused, ""},
      {"QUJD", Base64Spacing::refused, "ABC"},
      {"QUI=", Base64Spacing::refused, "AB"},
      {"QQ==", Base64Spacing::refused, "A"},
      {"+/+/", Base64Spacing::refused, "\xfb\xff\xbf"},
      {"aGVs\nbG8=", Base64Spacing::skipped, "hello"},
      {"aGVs bG8=\r\n", Base64Spacing::skipped, "hello"},
      // Unused bits of the last symbol set: the same bytes as "QUI=" and "QQ==".
      {"QUJ=", Base64Spacing::refused, std::nullopt},
      {"QUL=", Base64Spacing::refused, std::nullopt},
      {"QR==", Base64Spacing::refused, std::nullopt},
      {"QX==", Base64Spacing::refused, std::nullopt},
      {"aGVs\nbG9=", Base64Spacing::skipped, std::nullopt},
      // Padding missing, misplaced or too long.
      {"QUI", Base64Spacing::refused, std::nullopt},
      {"QQ=", Base64Spacing::refused, std::nullopt},
      {"Q===", Base64Spacing::refused, std::nullopt},
      {"QUI==", Base64Spacing::refused, std::nullopt},
      {"QU=I", Base64Spacing::refused, std::nullopt},
      {"QUJD=", Base64Spacing::refused, std::nullopt},
      {"====", Base64Spacing::refused, std::nullopt},
      {"QQ==QUJD", Base64Spacing::refused, std::nullopt},
      // Anything outside the alphabet, spacing included unless skipped.
      {"QU I", Base64Spacing::refused, std::nullopt},
      {"QUJD\n", Base64Spacing::refused, std::nullopt},
      {"QUJ-", Base64Spacing::refused, std::nullopt},
      {"QUJ_", Base64Spacing::skipped, std::nullopt},
      {"aGVs*G8=", Base64Spacing::skipped, std::nullopt},
  };
  // Comparing optionals keeps the empty text, which gives a present empty string, distinct from a
  // refusal.
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text, c.spacing), c.bytes) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vessora
