#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vessora::update {

class SealedArchive;

// Checks archives against the updater's public key: base64 text (line feeds
// allowed) of a DER public-key-info structure. Two kinds of key are
// accepted: Ed25519, and DSA of at least 2048 bits (signatures over the
// SHA-256 digest, DER-encoded). Any other key is refused when the verifier is
// made, so a configuration mistake cannot quietly accept everything.
class SignatureVerifier {
 public:
  static Result<SignatureVerifier> fromPublicKeyText(std::string_view text);

  // Whether `base64Signature` is a signature of the archive's bytes by the
  // key.
  Result<Void> verify(const SealedArchive& archive, std::string_view base64Signature) const;

 private:
  struct Key;
  explicit SignatureVerifier(std::shared_ptr<const Key> key) : key_(std::move(key)) {}
  std::shared_ptr<const Key> key_;
};

}  // namespace vessora::update
