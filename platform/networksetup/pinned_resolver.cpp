/*
 * Turns a resolver file into its pinned form and back. Rendering writes a header, a line per
 * service with its servers, the active name servers, the remaining settings and last the original
 * as saved comment lines. Reading takes back only the service and saved lines, since the rest is
 * derived from them. Both rely on split keeping empty pieces, so that joining them with newlines
 * restores the exact text.
 */
#include "platform/networksetup/pinned_resolver.h"

#include <algorithm>
#include <sstream>

namespace vessora::netsetup {

namespace {

constexpr std::string_view kHeader = "# Managed by VessoraVPN while DNS servers are pinned; the file before is kept below.";
constexpr std::string_view kService = "# vessora-service ";
constexpr std::string_view kSaved = "# vessora-saved:";
// glibc reads at most this many name servers.
constexpr std::size_t kMostServers = 3;

// Text with n separators gives n + 1 pieces: a line with its newline yields the line and an empty
// piece, and empty text yields one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

bool isNameServerLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && line.substr(start).starts_with("nameserver");
}

}  // namespace

std::optional<PinnedResolver> PinnedResolver::read(std::string_view file) {
  std::vector<std::string> lines = split(file, '\n');
  if (lines.empty() || lines.front() != kHeader) return std::nullopt;
  PinnedResolver pinned;
  std::vector<std::string> saved;
  for (const std::string& line : lines) {
    if (line.starts_with(kService)) {
      // The service name is quoted: it may hold blanks.
      const std::string rest = line.substr(kService.size());
      const std::size_t close = rest.find('"', 1);
      if (!rest.starts_with("\"") || close == std::string::npos) return std::nullopt;
      std::vector<std::string> servers;
      std::istringstream words(rest.substr(close + 1));
      for (std::string server; words >> server;) servers.push_back(server);
      pinned.services[rest.substr(1, close - 1)] = servers;
    } else if (line.starts_with(kSaved)) {
      saved.push_back(line.substr(kSaved.size()));
    }
  }
  std::string original;
  for (std::size_t i = 0; i < saved.size(); ++i) original += (i ? "\n" : "") + saved[i];
  pinned.original = original;
  return pinned;
}

std::string PinnedResolver::render() const {
  if (services.empty()) return original;
  std::string text = std::string(kHeader) + "\n";
  std::vector<std::string> servers;
  // The map goes by name, so the servers of the first name lead.
  for (const auto& [name, list] : services) {
    text += std::string(kService) + "\"" + name + "\"";
    for (const std::string& server : list) {
      text += " " + server;
      if (std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(server);
    }
    text += "\n";
  }
  // Servers past the limit get no active line but stay on their service's line.
  for (std::size_t i = 0; i < servers.size() && i < kMostServers; ++i) text += "nameserver " + servers[i] + "\n";
  const std::vector<std::string> lines = split(original, '\n');
  // The rest of the system's settings (search domains, options) still hold.
  for (const std::string& line : lines) {
    if (!line.empty() && !isNameServerLine(line) && !line.starts_with("#")) text += line + "\n";
  }
  for (const std::string& line : lines) text += std::string(kSaved) + line + "\n";
  return text;
}

}  // namespace vessora::netsetup
