/*
 * Checks link parsing through one table of links and expected results. The helpers build real
 * encrypted links, so a row can break a single stage (scheme, host, prefix, Base64, block size,
 * key, text or split) while the rest stays valid. Results are flattened to strings, with "nothing"
 * for no route, so that all rows compare alike.
 */
#include "app/inception.h"

#include <gtest/gtest.h>

#include "app/shell_test_support.h"
#include "foundation/support/crypto.h"

namespace vessora {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// Lays the bytes out as parse reads them: the 16-byte initialisation vector, then the ciphertext,
// keyed by the SHA-256 of the key.
Data blob(std::string_view plaintext, std::string_view key = kKey, Data iv = Data(16, 0x42)) {
  const auto encrypted = aes256CBCCrypt(Data(plaintext.begin(), plaintext.end()), crypto::Operation::encrypt,
                                        sha256Digest(Data(key.begin(), key.end())), iv);
  Data out = iv;
  out.insert(out.end(), encrypted->begin(), encrypted->end());
  return out;
}

// Keeps only what follows "?", the five-character prefix included, so tests can put it behind
// other schemes and hosts or alter it.
std::string credential(const Data& bytes) { return testing::authLink(bytes).substr(std::string("vessoravpn://auth?").size()); }

std::string parsed(const std::string& url) {
  const auto route = Inception::parse(url, kKey);
  if (!route) return "nothing";
  if (const auto* login = route->loginType()) {
    return route->description() + " " + login->username() + " " + login->password() +
           (login->submit() ? " submit" : "");
  }
  return route->description();
}

TEST(InceptionTest, Links) {
  const std::string ann = credential(blob("ann@example.com:pa55"));
  Data plusIV;
  // The bytes FB EF BE split into four six-bit groups of 62, the symbol "-" in the URL-safe
  // alphabet, so the text after the prefix begins with "----".
  for (int i = 0; i < 16; ++i) plusIV.push_back(std::array<std::uint8_t, 3>{0xFB, 0xEF, 0xBE}[i % 3]);
  std::string withPlus = credential(blob("ann:pw", kKey, plusIV));
  ASSERT_EQ(withPlus.substr(5, 4), "----");
  // The same credential with the standard alphabet's "+" in place of each "-"; it must decode to
  // the same bytes.
  const std::string literalPlus = "abcde++++" + withPlus.substr(9);
  // Two blocks: the Base64 ends in one padding symbol after a symbol with
  // two unused bits; setting them keeps the bytes but not the text.
  std::string loose = credential(blob("ann:pw"));
  ASSERT_TRUE(loose.ends_with("%3D"));
  // Steps back over the three characters of "%3D" and one more, to the last symbol that carries
  // data.
  const auto last = loose.size() - 4;
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // 16 bytes of vector and 16 of ciphertext make 32, two more than a multiple of three, so the
  // last symbol's two low bits are unused and its index is a multiple of 4. The next symbol sets
  // one of those bits.
  ASSERT_EQ(kAlphabet.find(loose[last]) % 4, 0u);
  loose[last] = kAlphabet[kAlphabet.find(loose[last]) + 1];

  // Some rows rest on exact sizes. The five-character prefix written in percent escapes is 12
  // bytes (2 + 3 + 2 + 3 + 2), so counting bytes would cut it wrongly. The row of "A"s is 5 + 2048
  // = 2053 bytes, over the limit. The 36-byte row passes the minimum of 32 but leaves 20 bytes of
  // ciphertext, which is not a whole number of blocks.
  const struct {
    std::string url;
    std::string result;
  } cases[] = {
      {"VESSORAVPN://customer", "customer"},
      {"vessoravpn://customer/any/path?x=1#f", "customer"},
      {"vessoravpn://Customer", "nothing"},
      {"vessoravpn://other?" + ann, "nothing"},
      {"https://auth?" + ann, "nothing"},
      {"vessoravpn:auth?" + ann, "nothing"},  // no host
      {"vessoravpn://auth", "nothing"},
      {"vessoravpn://auth?", "nothing"},
      {"vessoravpn://auth?abcd", "nothing"},
      {"vessoravpn://auth?abcde!!!!", "nothing"},
      {"vessoravpn://auth?abcdeQUJD%3D", "nothing"},  // bad padding in the Base64
      {testing::authLink(Data(15, 1)), "nothing"},              // shorter than the IV
      {testing::authLink(Data(16, 1)), "nothing"},              // no ciphertext
      {testing::authLink(Data(16 + 20, 1)), "nothing"},          // not whole blocks
      {testing::authLink(blob("ann:pw", "another-key-another-key-another!")), "nothing"},  // padding fails
      {testing::authLink(blob("annpw")), "nothing"},
      {testing::authLink(blob("a:b:c")), "nothing"},
      {testing::authLink(blob("\xff\xfe:pw")), "nothing"},
      {"vessoravpn://auth?" + ann, "login(authenticate) ann@example.com pa55 submit"},
      {"vessoravpn://auth?" + ann + "=any&x=y", "login(authenticate) ann@example.com pa55 submit"},
      {testing::authLink(blob("::ann::pw:")), "login(authenticate) ann pw submit"},
      {"vessoravpn://auth?" + withPlus, "login(authenticate) ann pw submit"},
      {"vessoravpn://auth?" + literalPlus, "login(authenticate) ann pw submit"},  // "+" is not a space
      {"vessoravpn://auth?" + loose, "nothing"},
      {"vessoravpn://auth?abcde" + std::string(Inception::maximumCredentialLength, 'A'), "nothing"},
      // The prefix is five characters, whatever their bytes.
      {"vessoravpn://auth?%C3%A4%E2%82%AC%C3%9F%E2%9C%93%C3%A9" + ann.substr(5),
       "login(authenticate) ann@example.com pa55 submit"},
      {"vessoravpn://auth?\u00E4\u20AC\u00DF\u2713\u00E9" + ann.substr(5),
       "login(authenticate) ann@example.com pa55 submit"},
      {"vessoravpn://auth?%C3%A4%C3%A4%C3%A4", "nothing"},  // six bytes, three characters
      {"vessoravpn://auth?%FFbcde" + ann.substr(5), "nothing"},
  };
  // The link is printed on a failure, since the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.url), c.result) << c.url;
}

}  // namespace
}  // namespace vessora
