/*
 * Decodes which OpenVPN program to run and loads the certificate authority's text during decoding,
 * so later readers need no file access.
 */
#include "vpn/engine/open_vpn_settings.h"

#include <fstream>
#include <sstream>

#include "platform/system/bundle.h"

namespace vessora {

Result<OpenVPNSettings> OpenVPNSettings::decode(const coding::Decoder& decoder) {
  OpenVPNSettings settings;
  auto program = decoder.decodeIfPresent<std::string>("program");
  if (program.isFailure()) return program.error();
  if (*program) settings.program = **program;
  auto caFile = decoder.decodeIfPresent<std::string>("caCertificateFile");
  if (caFile.isFailure()) return caFile.error();
  if (*caFile) {
    settings.caCertificateFile = **caFile;
    // A file that cannot be opened does not fail the decode: the text stays empty, and the path
    // stored above still tells which file it was.
    std::ifstream in(**caFile);
    std::ostringstream text;
    text << in.rdbuf();
    settings.caCertificate = text.str();
  }
  return settings;
}

std::filesystem::path OpenVPNSettings::programPath() const {
  if (!program.empty()) return program;
  return system::Bundle::main()->bundlePath() / "Contents" / "MacOS" / "openvpn";
}

}  // namespace vessora
