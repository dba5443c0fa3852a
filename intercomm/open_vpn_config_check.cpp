/*
 * Checks a configuration line by line against an allow list: a line passes only if it is empty, a
 * comment, a known directive with permitted arguments, or part of the one <ca> block. Characters
 * are checked first over the whole text, so the later steps see only printable ASCII and newlines.
 * The loop then tracks the block with two flags and looks other lines up in a table that maps a
 * directive to a test of its arguments. The first line that fails ends the check.
 */
#include "intercomm/open_vpn_config_check.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "intercomm/host_names.h"
#include "platform/base/ip_address.h"

namespace vessora::intercomm {

namespace {

// OpenVPN reads a longer line as several, so the tail of a long line
// (a comment, say) would be read as a directive of its own.
constexpr std::size_t kMaxLineLength = 255;

using Arguments = std::vector<std::string>;

// At most five digits are let through, so std::stoi cannot overflow. A leading zero is refused,
// which rules out "0" and "0443"; "65535" passes and "65536" does not.
bool isPort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  return std::stoi(text) <= 65535;
}

bool isServer(const std::string& text) { return isHostName(text) || isIPAddress(text); }

// Compares the whole argument list, so both extra and missing arguments fail; an empty list means
// the directive must stand alone.
std::function<bool(const Arguments&)> exactly(Arguments expected) {
  return [expected = std::move(expected)](const Arguments& arguments) { return arguments == expected; };
}

// What the configuration writer puts after each directive. None of them
// names a file: the certificate authority comes inline.
const std::map<std::string, std::function<bool(const Arguments&)>, std::less<>>& directives() {
  // Built once, on the first call. Names match by exact case, and a directive without an entry
  // here makes the whole configuration fail.
  static const std::map<std::string, std::function<bool(const Arguments&)>, std::less<>> table = {
      {"client", exactly({})},
      {"dev", exactly({"tun"})},
      {"proto",
       [](const Arguments& a) {
         static const std::vector<std::string> kProtocols = {"udp", "tcp", "udp4", "udp6", "tcp4", "tcp6", "tcp-client"};
         return a.size() == 1 && std::find(kProtocols.begin(), kProtocols.end(), a[0]) != kProtocols.end();
       }},
      {"remote", [](const Arguments& a) { return a.size() == 2 && isServer(a[0]) && isPort(a[1]); }},
      {"resolv-retry", exactly({"infinite"})},
      {"nobind", exactly({})},
      {"persist-key", exactly({})},
      {"persist-tun", exactly({})},
      {"persist-remote-ip", exactly({})},
      {"verify-x509-name", [](const Arguments& a) { return a.size() == 2 && isServer(a[0]) && a[1] == "name"; }},
      {"tls-client", exactly({})},
      {"auth-nocache", exactly({})},
      {"verb", exactly({"3"})},
      {"auth", exactly({"SHA256"})},
      {"cipher", exactly({"AES-256-GCM"})},
      {"tls-cipher", exactly({"TLS-DHE-RSA-WITH-AES-256-CBC-SHA:TLS-DHE-DSS-WITH-AES-256-CBC-SHA:"
                              "TLS-RSA-WITH-AES-256-CBC-SHA"})},
      {"remote-cert-tls", exactly({"server"})},
      {"route-delay", exactly({"3"})},
  };
  return table;
}

// Looks at the shape of one line, not at whether the certificate decodes. The two marker lines are
// compared whole because their dashes and spaces are not base64 characters.
bool isPemLine(std::string_view line) {
  if (line == "-----BEGIN CERTIFICATE-----" || line == "-----END CERTIFICATE-----") return true;
  return !line.empty() && line.size() <= 76 && std::all_of(line.begin(), line.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
}

Arguments words(std::string_view line) {
  Arguments words;
  std::size_t start = 0;
  while (start < line.size()) {
    const auto end = std::min(line.find(' ', start), line.size());
    if (end > start) words.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A line of the directives: printable ASCII words between single spaces, no
// quoting or escaping OpenVPN would read differently from us.
bool isDirectiveLine(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.back() == ' ' || line.find("  ") != std::string_view::npos) {
    return false;
  }
  if (std::any_of(line.begin(), line.end(), [](char c) { return c == '"' || c == '\'' || c == '\\' || c == '#' || c == ';'; })) {
    return false;
  }
  // The checks above leave at least one word, so front is valid here. They must stay first, since
  // words skips extra spaces and would hide them.
  const Arguments all = words(line);
  const auto directive = directives().find(all.front());
  return directive != directives().end() && directive->second(Arguments(all.begin() + 1, all.end()));
}

}  // namespace

bool isOurOpenVPNConfig(std::string_view text) {
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\n' || (u >= 0x20 && u < 0x7f);
  });
  if (!printable) return false;
  bool inCertificates = false;
  bool hadCertificates = false;
  std::size_t start = 0;
  // The bound includes text.size(), so the empty piece after a final newline is visited too. Start
  // then moves past the size and the loop ends; an empty text passes as one empty line.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > kMaxLineLength) return false;
    if (inCertificates) {
      if (line == "</ca>") {
        inCertificates = false;
      } else if (!isPemLine(line)) {
        return false;
      }
    } else if (line == "<ca>") {
      // hadCertificates stays set after the block closes, so a second block is refused.
      if (hadCertificates) return false;
      inCertificates = hadCertificates = true;
    } else if (!line.empty() && line.front() != '#' && !isDirectiveLine(line)) {
      return false;
    }
  }
  // A block still open at the end of the text is a refusal.
  return !inCertificates;
}

}  // namespace vessora::intercomm
