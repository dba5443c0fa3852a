#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vessora::update {

// Checks archives against the updater's public key: base64 text (line feeds
// allowed) of a DER public-key-info structure. Two kinds of key are
// accepted: Ed25519, and DSA of at least 2048 bits (signatures over the
// SHA-256 digest, DER-encoded). Any other key is refused when the verifier is
// made, so a configuration mistake cannot quietly accept everything.
class SignatureVerifier {
 public:
  static Result<SignatureVerifier> fromPublicKeyText(std::string_view text);

  // Whether `file` is exactly `length` bytes and `base64Signature` is a
  // signature of its content by the key. The file is read through one open
  // descriptor, so what is checked is what was measured.
  Result<Void> verifyFile(const std::filesystem::path& file, std::uint64_t length,
                          std::string_view base64Signature) const;

 private:
  struct Key;
  explicit SignatureVerifier(std::shared_ptr<const Key> key) : key_(std::move(key)) {}
  std::shared_ptr<const Key> key_;
};

// Strict base64 (standard alphabet, padded); whitespace between characters
// is skipped. Nothing on any other character.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace vessora::update
