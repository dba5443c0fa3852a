#include "vpn/engine/open_vpn_console.h"

#include <algorithm>
#include <array>
#include <regex>

namespace vessora::open_vpn_console {

namespace {

constexpr std::string_view kNoNegotiation = "TLS key negotiation failed to occur";

}  // namespace

std::optional<std::string> interfaceName(const std::string& text) {
  static const std::regex kIfconfig(R"(/sbin/ifconfig (utun[\d]+) [\d\.]+ [\d\.]+ netmask .*)");
  static const std::regex kTunTap(R"(TUN/TAP device ([A-Za-z0-9_.-]+) opened)");
  std::smatch match;
  if (std::regex_search(text, match, kIfconfig) || std::regex_search(text, match, kTunTap)) return match[1].str();
  return std::nullopt;
}

std::optional<VPNError> error(const std::string& text) {
  // OpenVPN's line for a server that never answered comes just before its
  // "TLS handshake failed", and may come alone: it ends the attempt too, so
  // that the failure keeps what it was.
  static constexpr std::array<std::string_view, 10> kMarkers = {
      "fatal",         "TLS handshake failed", "AUTH: Received control message: AUTH_FAILED",
      "Options error", "AEAD Decrypt error",   "No such host is known",
      "OpenSSL: error", "Failed to set",       "Error opening",
      kNoNegotiation,
  };
  const auto contains = [&](std::string_view marker) { return text.find(marker) != std::string::npos; };
  if (std::none_of(kMarkers.begin(), kMarkers.end(), contains)) return std::nullopt;
  if (contains("Failed to set")) return VPNError::of(VPNError::Kind::unsupportedConfiguration);
  if (contains("Error opening configuration file")) return VPNError::of(VPNError::Kind::requireGrantsUpdate);
  if (contains("AUTH_FAILED")) return VPNError::of(VPNError::Kind::authFailed);
  return VPNError::message(text);
}

bool isInitializationCompleted(std::string_view text) {
  return text.find("Initialization Sequence Completed") != std::string_view::npos;
}

bool isNoAnswer(const VPNError& error) {
  // Only a handshake that never began: one that failed (a certificate
  // refused, perhaps an impostor's) also says "TLS handshake failed", and
  // its server did answer.
  return error.kind == VPNError::Kind::message && error.text.find(kNoNegotiation) != std::string::npos;
}

bool isRestarting(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kMarkers = {
      "process restarting",
      "Inactivity timeout (--ping-restart)",
      "Connection reset, restarting",
  };
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

}  // namespace vessora::open_vpn_console
