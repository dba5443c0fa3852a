/*
 * Wraps OpenSSL's hashing, AES-256-CBC and random bytes behind calls that own their output. A
 * cipher call checks its lengths first, then runs init, update and final on one context, and
 * reports failure as a CryptoError instead of a partial result.
 */
#include "platform/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

namespace vessora::crypto {

std::string CryptoError::description() const {
  return "crypto status " + std::to_string(static_cast<std::int32_t>(status));
}

std::array<std::uint8_t, sha256Length> sha256(Bytes data) {
  std::array<std::uint8_t, sha256Length> digest{};
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

Result<Data> aes256Cbc(Operation operation, Bytes data, Bytes key, Bytes iv) {
  if (key.size() != aes256KeyLength || iv.size() != aesBlockLength) {
    return CryptoError{CryptoStatus::paramError};
  }
  // OpenSSL takes lengths as int. Leaving a block spare keeps the cast below and the sum moved +
  // last within range.
  if (data.size() > static_cast<std::size_t>(INT_MAX) - aesBlockLength) {
    return CryptoError{CryptoStatus::bufferTooSmall};
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const int encrypt = operation == Operation::encrypt ? 1 : 0;
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1) {
    return CryptoError{CryptoStatus::unspecifiedError};
  }
  // Padding adds at most one block when encrypting and only removes bytes
  // when decrypting.
  Data output(data.size() + aesBlockLength);
  int moved = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &moved, data.data(), static_cast<int>(data.size())) != 1) {
    return CryptoError{CryptoStatus::unspecifiedError};
  }
  int last = 0;
  if (EVP_CipherFinal_ex(context.get(), output.data() + moved, &last) != 1) {
    // Decryption checks the padding and that the input was whole blocks only here, so 17 bytes
    // pass the update and fail now.
    return CryptoError{operation == Operation::decrypt ? CryptoStatus::decodeError : CryptoStatus::unspecifiedError};
  }
  // Encrypting 64 bytes moves 64, then 16 of padding, filling all 80; decrypting those 80 gives 64
  // and 0, so 32 are cut.
  output.resize(static_cast<std::size_t>(moved + last));
  return output;
}

std::optional<Data> randomBytes(std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  Data bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
  return bytes;
}

}  // namespace vessora::crypto
