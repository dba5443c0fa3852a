/*
 * Checks the AES-256-CBC wrapper by round trips over sizes around the block boundary, by a wrong
 * key and by keys and vectors of the wrong length, and checks the line it reports on failure.
 */
#include "foundation/support/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/diagnostics.h"

namespace vessora {
namespace {

// Keeps the lines reported while it lives.
struct ReportedLines {
  // The sink is process-wide and captures this object, so only one may live at a time, and the
  // destructor must take the sink away again.
  ReportedLines() {
    diagnostics::setSink([this](diagnostics::Level, std::string_view subsystem, std::string_view text) {
      lines.push_back(std::string(subsystem) + ": " + std::string(text));
    });
  }
  ~ReportedLines() { diagnostics::setSink({}); }
  std::vector<std::string> lines;
};

// A SHA-256 digest is 32 bytes, just the key length AES-256 needs.
const Data kKey = sha256Digest(Data{'k', 'e', 'y'});
const Data kIv(16, 0x42);

TEST(Aes256CBCCryptTest, PadsToWholeBlocksAndRoundTrips) {
  // PKCS#7 adds 1 to 16 bytes, never none: 15 bytes fill up to 16, but 16 bytes gain a whole extra
  // block and become 32.
  for (auto [size, sealedSize] : {std::pair{0u, 16u}, {1u, 16u}, {15u, 16u}, {16u, 32u}, {17u, 32u}}) {
    Data plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    auto sealed = aes256CBCCrypt(plain, crypto::Operation::encrypt, kKey, kIv);
    ASSERT_TRUE(sealed) << size;
    EXPECT_EQ(sealed->size(), sealedSize) << size;
    auto opened = aes256CBCCrypt(*sealed, crypto::Operation::decrypt, kKey, kIv);
    ASSERT_TRUE(opened) << size;
    EXPECT_EQ(*opened, plain) << size;
  }
}

TEST(Aes256CBCCryptTest, WrongKeyFailsInsteadOfReturningGarbage) {
  const Data plain{'u', 's', 'e', 'r', '@', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  auto sealed = aes256CBCCrypt(plain, crypto::Operation::encrypt, kKey, kIv);
  ASSERT_TRUE(sealed);
  ReportedLines reported;
  auto opened = aes256CBCCrypt(*sealed, crypto::Operation::decrypt, sha256Digest(Data{'o', 't', 'h', 'e', 'r'}), kIv);
  // The reported number is the status of the decodeError checked below.
  EXPECT_EQ(reported.lines, std::vector<std::string>{"crypto: AES-256-CBC failed with status -4304"});
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is(crypto::CryptoError{crypto::CryptoStatus::decodeError}));
}

TEST(Aes256CBCCryptTest, ShortKeyOrVectorIsRefused) {
  const Data plain(16, 1);
  struct Case {
    const char* name;
    Data key;
    Data iv;
  };
  // Each case breaks one length and keeps the other valid; 40 bytes shows that a long key is
  // refused and not cut to 32.
  const Case cases[] = {
      {"short key", Data(16, 1), kIv},
      {"long key", Data(40, 1), kIv},
      {"short iv", kKey, Data(8, 2)},
      {"empty iv", kKey, Data{}},
  };
  for (const auto& c : cases) {
    for (auto operation : {crypto::Operation::encrypt, crypto::Operation::decrypt}) {
      ReportedLines reported;
      auto result = aes256CBCCrypt(plain, operation, c.key, c.iv);
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().is(crypto::CryptoError{crypto::CryptoStatus::paramError})) << c.name;
    }
  }
}

}  // namespace
}  // namespace vessora
