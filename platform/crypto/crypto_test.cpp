/*
 * Checks the hash, cipher and random source against known digests, a known ciphertext, wrong
 * lengths and requested sizes. Expected bytes are written as hex and decoded by fromHex, while
 * bytesOf views a message in place. The ASSERT lines end a test before it reads a value or error
 * that the result does not hold.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vessora::crypto {
namespace {

Data fromHex(std::string_view hex) {
  Data out;
  // Testing i + 1 keeps empty text from underflowing and drops an odd last digit: "abc" gives the
  // single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The span borrows the text's storage, so the string must outlive its use.
Bytes bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}; }

TEST(Sha256Test, MatchesPublishedVectors) {
  struct Case {
    std::string message;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto &c : cases) {
    auto digest = sha256(bytesOf(c.message));
    // The digest is a fixed array, copied into Data to compare with the decoded hex. The label is
    // cut to ten characters so that the 1000-letter case stays readable.
    EXPECT_EQ(Data(digest.begin(), digest.end()), fromHex(c.digest)) << c.message.substr(0, 10);
  }
}

// NIST SP 800-38A, F.2.5: the first four blocks must match the published
// ciphertext; PKCS#7 then appends one block of padding.
TEST(Aes256CbcTest, MatchesNistVectorAndRoundTrips) {
  const Data key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Data iv = fromHex("000102030405060708090a0b0c0d0e0f");
  const Data plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Data expected = fromHex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

  auto sealed = aes256Cbc(Operation::encrypt, plain, key, iv);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), plain.size() + aesBlockLength);
  // Only the first 64 of the 80 bytes have a published value; the padding block is covered by the
  // round trip below.
  EXPECT_EQ(Data(sealed->begin(), sealed->begin() + 64), expected);

  auto opened = aes256Cbc(Operation::decrypt, *sealed, key, iv);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);
}

TEST(Aes256CbcTest, RefusesKeysAndVectorsOfTheWrongLength) {
  const Data data(16, 7);
  const Data key(32, 1), iv(16, 2);
  // Each pair spoils one length and keeps the other right, so neither check can hide behind the
  // other.
  for (auto [k, v] : {std::pair{Data(31, 1), iv}, {Data(33, 1), iv}, {key, Data(15, 2)}, {key, Data{}}}) {
    auto result = aes256Cbc(Operation::encrypt, data, k, v);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(CryptoError{CryptoStatus::paramError}));
  }
}

TEST(Aes256CbcTest, RefusesCiphertextThatIsNotWholeBlocks) {
  // One block and one byte: the lengths of key and vector pass, and the final step refuses the
  // leftover byte.
  auto result = aes256Cbc(Operation::decrypt, Data(17, 3), Data(32, 1), Data(16, 2));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(CryptoError{CryptoStatus::decodeError}));
}

TEST(RandomBytesTest, DeliversTheCountAskedFor) {
  auto a = randomBytes(32);
  auto b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two equal draws of 32 bytes are too unlikely to happen by chance.
  EXPECT_NE(*a, *b);
  // Zero is a valid count: it yields empty data, not an absent result.
  EXPECT_EQ(randomBytes(0), Data{});
}

}  // namespace
}  // namespace vessora::crypto
