#include "foundation/logging/network_logger.h"

#include <algorithm>

#include "foundation/logging/log_value.h"

namespace vessora {
namespace {

// Each "name=value" item as written; a value under a credential's name is
// replaced. Names are matched decoded, so an encoded name hides nothing.
std::string redactedQuery(std::string_view query) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, end - start);
    const auto equals = item.find('=');
    if (equals != std::string_view::npos && isSecretName(net::percentDecoded(item.substr(0, equals)))) {
      out.append(item.substr(0, equals + 1)).append(redactedText);
    } else {
      out.append(item);
    }
    if (end == query.size()) return out;
    out += '&';
    start = end + 1;
  }
}

}  // namespace

std::string NetworkLogger::loggableURL(const net::URL& url) {
  std::string text = url.string();
  if (auto fragment = text.find('#'); fragment != std::string::npos) text.erase(fragment);
  std::string query;
  if (auto mark = text.find('?'); mark != std::string::npos) {
    query = text.substr(mark + 1);
    text.erase(mark);
  }
  const auto authority = text.find("://");
  if (authority != std::string::npos) {
    const auto start = authority + 3;
    const auto pathStart = text.find('/', start);
    const auto at = text.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  }
  if (!query.empty()) text.append("?").append(redactedQuery(query));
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
