#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/base/data.h"
#include "platform/base/result.h"
#include "platform/crypto/crypto.h"

namespace vessora {

Data sha256Digest(const Data& data);

// AES-256-CBC with PKCS#7 padding. Fails (with a `crypto::CryptoError`) when
// the key is not 32 bytes, the initialisation vector not 16, or decryption
// finds bad padding, as a wrong key usually causes.
Result<Data> aes256CBCCrypt(const Data& data, crypto::Operation operation, const Data& key, const Data& iv);

inline Data dataFromBytes(std::span<const std::uint8_t> bytes) { return Data(bytes.begin(), bytes.end()); }

std::optional<Data> randomBytes(std::size_t count);

}  // namespace vessora
