/*
 * Turns public key text into an OpenSSL key and checks archive signatures with it.
 * fromPublicKeyText settles the kind of key once and records in Key whether a digest is used, so
 * verify needs no further choice of algorithm. Copies of a verifier share one Key, which verify
 * just reads.
 */
#include "platform/update/signature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "platform/coding/base64.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/update_error.h"

namespace vessora::update {

struct SignatureVerifier::Key {
  EVP_PKEY* pkey = nullptr;
  bool digestFirst = false;  // DSA signs a digest; Ed25519 the message itself
  // EVP_PKEY_free accepts null, so a Key whose parsing failed can be destroyed like any other.
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

UpdateError badSignature(std::string detail) { return {UpdateError::Kind::badSignature, std::move(detail)}; }

}  // namespace

Result<SignatureVerifier> SignatureVerifier::fromPublicKeyText(std::string_view text) {
  const auto der = decodeBase64(text, Base64Spacing::skipped);
  if (!der || der->empty()) return UpdateError{UpdateError::Kind::configuration, "the public key is not base64"};
  const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
  auto key = std::make_shared<Key>();
  key->pkey = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size()));
  // d2i_PUBKEY moves the cursor past what it parsed. Requiring it to stand at the end refuses
  // trailing bytes: a 44-byte structure in 46 bytes of input fails.
  if (!key->pkey || cursor != reinterpret_cast<const unsigned char*>(der->data()) + der->size()) {
    return UpdateError{UpdateError::Kind::configuration, "the public key is not a public-key-info structure"};
  }
  switch (EVP_PKEY_get_base_id(key->pkey)) {
    case EVP_PKEY_ED25519:
      break;
    case EVP_PKEY_DSA:
      if (EVP_PKEY_get_bits(key->pkey) < 2048) {
        return UpdateError{UpdateError::Kind::configuration, "the DSA key is shorter than 2048 bits"};
      }
      key->digestFirst = true;
      break;
    default:
      return UpdateError{UpdateError::Kind::configuration, "only Ed25519 and DSA keys are accepted"};
  }
  return SignatureVerifier(std::move(key));
}

Result<Void> SignatureVerifier::verify(const SealedArchive& archive, std::string_view base64Signature) const {
  const auto signature = decodeBase64(base64Signature, Base64Spacing::skipped);
  if (!signature || signature->empty()) return badSignature("the signature is not base64");
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return badSignature("no verification context");
  // Ed25519 requires a null digest here because it hashes internally; DSA gets SHA-256.
  const EVP_MD* digest = key_->digestFirst ? EVP_sha256() : nullptr;
  // Both calls must return exactly 1: 0 means a mismatch and negative values mean errors, which a
  // plain truth test would accept. Ed25519 works just with the one-shot call, so the archive has
  // to lie in memory as a whole.
  const bool valid =
      EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key_->pkey) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                       archive.data(), archive.size()) == 1;
  // Freed before the result is examined, so both outcomes release the context.
  EVP_MD_CTX_free(context);
  if (!valid) return badSignature("the archive does not match its signature");
  return Void{};
}

}  // namespace vessora::update
