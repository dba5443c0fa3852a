#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/base/data.h"
#include "platform/base/result.h"

namespace vessora::crypto {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t sha256Length = 32;
inline constexpr std::size_t aes256KeyLength = 32;
inline constexpr std::size_t aesBlockLength = 16;

enum class Operation { encrypt = 0, decrypt = 1 };

// The status of a failed cipher call, with the numbers callers print.
enum class CryptoStatus : std::int32_t {
  paramError = -4300,  // a key or initialisation vector of the wrong length
  bufferTooSmall = -4301,
  decodeError = -4304,  // bad padding, as a wrong key usually causes
  unspecifiedError = -4308,
};

struct CryptoError {
  CryptoStatus status;
  std::string description() const;
  friend bool operator==(const CryptoError &, const CryptoError &) = default;
};

std::array<std::uint8_t, sha256Length> sha256(Bytes data);

// AES-256 in CBC mode with PKCS#7 padding. The key must be 32 bytes and the
// initialisation vector one 16-byte block; anything else is refused rather
// than read past or cut.
Result<Data> aes256Cbc(Operation operation, Bytes data, Bytes key, Bytes iv);

// Bytes from the operating system's cryptographic generator; absent when it
// cannot deliver.
std::optional<Data> randomBytes(std::size_t count);

}  // namespace vessora::crypto
