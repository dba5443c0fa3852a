/*
 * Builds a user's push channel name from the user name, a key text and a vector. The key text is
 * hashed to the 32 bytes AES-256 needs, and the vector goes in front of the ciphertext.
 */
#include "messaging/push/private_channel.h"

#include "foundation/support/crypto.h"

namespace vessora {

namespace {

// Base64 with the URL- and file-name-safe alphabet and no padding.
std::string base64url(const Data& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const unsigned group = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    for (int shift : {18, 12, 6, 0}) text += alphabet[(group >> shift) & 0x3f];
  }
  // One leftover byte gives two characters and two give three, the missing low bits being zero:
  // the single byte 0xff becomes "_w".
  const std::size_t rest = bytes.size() - at;
  if (rest > 0) {
    const unsigned group = (bytes[at] << 16) | (rest == 2 ? bytes[at + 1] << 8 : 0);
    text += alphabet[(group >> 18) & 0x3f];
    text += alphabet[(group >> 12) & 0x3f];
    if (rest == 2) text += alphabet[(group >> 6) & 0x3f];
  }
  return text;
}

}  // namespace

std::optional<std::string> privateChannelName(const std::string& username, const std::string& keyText,
                                              const std::string& ivText) {
  const Data key = sha256Digest(Data(keyText.begin(), keyText.end()));
  const Data iv(ivText.begin(), ivText.end());
  auto cipher = aes256CBCCrypt(Data(username.begin(), username.end()), crypto::Operation::encrypt, key, iv);
  // A failed encryption gives no name at all, never a partial one.
  if (!cipher) return std::nullopt;
  Data bytes = iv;
  bytes.insert(bytes.end(), cipher->begin(), cipher->end());
  return "/" + base64url(bytes);
}

}  // namespace vessora
