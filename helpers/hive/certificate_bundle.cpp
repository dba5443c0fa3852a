/*
 * Turns a PEM text into DER certificates block by block, or refuses it as a whole. Each round
 * finds the next begin line, lets OpenSSL parse from there, encodes the parsed certificate anew
 * and moves on by as much as the parser read. An error on a later block also discards the
 * certificates already gathered.
 */
#include "helpers/hive/certificate_bundle.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace vessora::hive {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";

// Only white space may stand between the blocks.
bool onlyBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string describe(CertificateBundleError error) {
  switch (error) {
    case CertificateBundleError::tooLarge: return "the certificates are too large";
    case CertificateBundleError::notCertificates: return "the text holds something other than certificates";
  }
  return "unknown certificate error";
}

Result<std::vector<std::string>> certificatesOfPEM(std::string_view pem, std::size_t maxSize) {
  if (pem.size() > maxSize) return CertificateBundleError::tooLarge;
  std::vector<std::string> certificates;
  std::string_view rest = pem;
  for (;;) {
    const auto begin = rest.find(kBegin);
    if (begin == std::string_view::npos) {
      if (!onlyBlank(rest)) return CertificateBundleError::notCertificates;
      return certificates;
    }
    if (!onlyBlank(rest.substr(0, begin))) return CertificateBundleError::notCertificates;
    // The BIO reads the text in place, without a copy, from the begin line on; the count of
    // consumed bytes below is relative to that point.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(rest.data() + begin, int(rest.size() - begin)),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                            X509_free);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later, unrelated
    // call could take them for its own.
    ERR_clear_error();
    if (!certificate) return CertificateBundleError::notCertificates;
    // Given a null pointer, i2d_X509 allocates the buffer itself, and it has to be freed here.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return CertificateBundleError::notCertificates;
    certificates.emplace_back(reinterpret_cast<const char*>(der), std::size_t(length));
    OPENSSL_free(der);
    // The reader stops right after the block's end line.
    const auto consumed = (rest.size() - begin) - std::size_t(BIO_pending(bio.get()));
    // With 1002 bytes left, a begin line at 2 and 400 bytes pending, 600 were consumed and 602 are
    // dropped.
    rest.remove_prefix(begin + consumed);
  }
}

}  // namespace vessora::hive
