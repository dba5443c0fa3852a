#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::hive {

enum class CertificateBundleError { tooLarge, notCertificates };
std::string describe(CertificateBundleError error);

// The certificates of a PEM text, each re-encoded as DER, so that nothing
// but parsed certificates passes on: other blocks, text between them and
// anything that does not parse refuse the whole text. An empty text gives
// no certificates.
Result<std::vector<std::string>> certificatesOfPEM(std::string_view pem, std::size_t maxSize);

}  // namespace vessora::hive
