/*
 * Passes hashing, AES-256-CBC and random bytes on to the platform's crypto layer in terms of Data,
 * and reports cipher failures.
 */
#include "foundation/support/crypto.h"

#include <string>

#include "platform/base/diagnostics.h"

namespace vessora {

Data sha256Digest(const Data& data) {
  const auto digest = crypto::sha256(data);
  return Data(digest.begin(), digest.end());
}

Result<Data> aes256CBCCrypt(const Data& data, crypto::Operation operation, const Data& key, const Data& iv) {
  auto result = crypto::aes256Cbc(operation, data, key, iv);
  if (const auto* error = result.errorIfPresent()) {
    // Only the numeric status is reported, never key or data; the error itself still reaches the
    // caller through the result.
    if (const auto* failure = error->as<crypto::CryptoError>()) {
      diagnostics::report(diagnostics::Level::error, "crypto",
                          "AES-256-CBC failed with status " + std::to_string(static_cast<int>(failure->status)));
    }
  }
  return result;
}

std::optional<Data> randomBytes(std::size_t count) { return crypto::randomBytes(count); }

}  // namespace vessora
