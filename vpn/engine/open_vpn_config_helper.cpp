#include "vpn/engine/open_vpn_config_helper.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "foundation/support/scratch_files.h"
#include "foundation/support/lowercased.h"
#include "intercomm/host_names.h"
#include "intercomm/open_vpn_config_check.h"
#include "platform/base/diagnostics.h"
#include "platform/base/ip_address.h"
#include "vpn/engine/vpn_error.h"

namespace vessora {
namespace {

constexpr std::string_view kFilePrefix = "ovpn-";

bool hasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// A fresh owner-only file of ours in the caches folder. Without a caches
// folder nothing can be configured; a write that fails says why.
Result<std::filesystem::path> writeNewFile(std::string_view contents) {
  const auto file = uniqueCachesFileURL(kFilePrefix);
  if (!file) return VPNError::of(VPNError::Kind::emptyConfiguration);
  if (auto written = createScratchFile(*file, contents); written.isFailure()) {
    return VPNError::extended(written.error());
  }
  return *file;
}

// The certificate authority is a deployment setting, and without it every
// connect fails the same way: say why once, not at every attempt.
void reportMissingCertificateOnce(const OpenVPNSettings& settings) {
  static std::once_flag reported;
  std::call_once(reported, [&] {
    const std::string why =
        settings.caCertificateFile.empty()
            ? "the deployment settings name no certificate authority (openVPN.caCertificateFile)"
            : "the certificate authority file " + settings.caCertificateFile.string() + " is empty or unreadable";
    diagnostics::report(diagnostics::Level::error, "OpenVPN", "cannot configure a connection: " + why);
  });
}

}  // namespace

OpenVPNConfigHelper::OpenVPNConfigHelper(OpenVPNSettings settings) : settings_(std::move(settings)) {}

std::optional<std::string> OpenVPNConfigHelper::configText(const VPNConfiguration::OVPN& configuration) const {
  const auto& server = configuration.spot.server;
  const auto proto = lowercased(configuration.socketType);
  if (!(intercomm::isHostName(server) || isIPAddress(server))) return std::nullopt;
  if (proto != "udp" && proto != "tcp") return std::nullopt;
  const auto certificate = trimmed(settings_.caCertificate);
  if (certificate.empty()) {
    reportMissingCertificateOnce(settings_);
    return std::nullopt;
  }
  // The certificate is checked against the server's name, whatever
  // address is dialed.
  std::string text = "client\ndev tun\nproto " + proto + "\nremote " + configuration.spot.dialedAddress() + " " +
                     std::to_string(configuration.port) +
                     "\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\npersist-remote-ip\n"
                     "verify-x509-name " + server + " name\n\ntls-client\nauth-nocache\n#comp-lzo\nverb 3\n"
                     "auth SHA256\ncipher AES-256-GCM\n"
                     "tls-cipher TLS-DHE-RSA-WITH-AES-256-CBC-SHA:TLS-DHE-DSS-WITH-AES-256-CBC-SHA:"
                     "TLS-RSA-WITH-AES-256-CBC-SHA\nremote-cert-tls server\nroute-delay 3\n\n#ca vessora_ca.crt\n<ca>\n";
  text += certificate;
  text += "\n</ca>";
  // The hive refuses anything its allow-list does not know; checking here
  // too turns that into a configuration error before any file exists.
  if (!intercomm::isOurOpenVPNConfig(text)) return std::nullopt;
  return text;
}

std::optional<std::string> OpenVPNConfigHelper::credentialsText(const VPNConfiguration::Spot& spot) {
  // OpenVPN reads one line each; a line break would shift the password.
  if (hasControlCharacters(spot.username) || hasControlCharacters(spot.password)) return std::nullopt;
  return spot.username + "\n" + spot.password;
}

Result<OpenVPNConfigHelper::Configuration> OpenVPNConfigHelper::prepare(const VPNConfiguration& configuration) const {
  const VPNError refused = VPNError::of(VPNError::Kind::emptyConfiguration);
  const auto* ovpn = configuration.ovpn();
  if (ovpn == nullptr) return refused;
  const auto config = configText(*ovpn);
  const auto credentials = credentialsText(ovpn->spot);
  if (!config || !credentials) return refused;
  const auto program = settings_.programPath();
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error)) return refused;

  const auto configFile = writeNewFile(*config);
  if (configFile.isFailure()) return configFile.error();
  const auto credentialsFile = writeNewFile(*credentials);
  if (credentialsFile.isFailure()) {
    removeIfExists(*configFile);
    return credentialsFile.error();
  }
  return Configuration(program.string(), configFile->string(), credentialsFile->string());
}

bool OpenVPNConfigHelper::isOurFile(const std::filesystem::path& file) {
  return file.filename().string().starts_with(kFilePrefix);
}

void OpenVPNConfigHelper::purgeStaleFiles() { removeCachesFiles(kFilePrefix); }

}  // namespace vessora
