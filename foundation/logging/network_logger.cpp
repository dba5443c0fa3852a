#include "foundation/logging/network_logger.h"

namespace vessora {

std::string NetworkLogger::loggableURL(const net::URL& url) {
  std::string text = url.string();
  if (auto end = text.find_first_of("?#"); end != std::string::npos) text.erase(end);
  const auto authority = text.find("://");
  if (authority != std::string::npos) {
    const auto start = authority + 3;
    const auto pathStart = text.find('/', start);
    const auto at = text.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  }
  return text;
}

void NetworkLogger::request(const net::Request& request) {
  if (!request.url) return;
  writer_.write("NETWORK", "REQ", loggableURL(*request.url));
}

void NetworkLogger::response(const net::URLResponse& response, const std::optional<std::string>&) {
  if (!response.isHTTP()) return;
  writer_.write("NETWORK", "RESP", "(" + std::to_string(*response.statusCode) + ")\n-");
}

}  // namespace vessora
