#include "platform/update/signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/update/update_error.h"

namespace vessora::update {

struct SignatureVerifier::Key {
  EVP_PKEY* pkey = nullptr;
  bool digestFirst = false;  // DSA signs a digest; Ed25519 the message itself
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

UpdateError badSignature(std::string detail) { return {UpdateError::Kind::badSignature, std::move(detail)}; }

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A read-only mapping of an open file, unmapped when done.
class Mapping {
 public:
  Mapping(int descriptor, std::size_t length) : length_(length) {
    if (length_ == 0) return;
    void* address = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (address != MAP_FAILED) data_ = static_cast<const unsigned char*>(address);
  }
  ~Mapping() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), length_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const unsigned char* data() const { return data_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t length_;
};

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    const int value = valueOf(c);
    if (value < 0 || padding > 0) return std::nullopt;
    ++symbols;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (symbols % 4 != 0 || padding > 2) return std::nullopt;
  return out;
}

Result<SignatureVerifier> SignatureVerifier::fromPublicKeyText(std::string_view text) {
  const auto der = decodeBase64(text);
  if (!der || der->empty()) return UpdateError{UpdateError::Kind::configuration, "the public key is not base64"};
  const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
  auto key = std::make_shared<Key>();
  key->pkey = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size()));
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

Result<Void> SignatureVerifier::verifyFile(const std::filesystem::path& file, std::uint64_t length,
                                           std::string_view base64Signature) const {
  const auto signature = decodeBase64(base64Signature);
  if (!signature || signature->empty()) return badSignature("the signature is not base64");
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return UpdateError{UpdateError::Kind::transferFailed, "the archive cannot be opened"};
  struct stat status {};
  const bool measured = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  if (!measured || static_cast<std::uint64_t>(status.st_size) != length) {
    ::close(descriptor);
    return UpdateError{UpdateError::Kind::lengthMismatch, "the archive is not the announced length"};
  }
  Mapping mapping(descriptor, static_cast<std::size_t>(length));
  ::close(descriptor);
  if (!mapping.data()) return UpdateError{UpdateError::Kind::transferFailed, "the archive cannot be read"};

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return badSignature("no verification context");
  const EVP_MD* digest = key_->digestFirst ? EVP_sha256() : nullptr;
  const bool valid =
      EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key_->pkey) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                       mapping.data(), static_cast<std::size_t>(length)) == 1;
  EVP_MD_CTX_free(context);
  if (!valid) return badSignature("the archive does not match its signature");
  return Void{};
}

}  // namespace vessora::update
