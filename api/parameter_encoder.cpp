#include "api/parameter_encoder.h"

#include <string_view>

#include "api/network_router_error.h"

namespace vessora {
namespace {

// The characters a URL host may hold unescaped, less the ones that separate
// query items ("&", "=", ";") or stand for a space ("+"): a value holding
// one of those would otherwise add or split parameters.
bool isAllowedInValue(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!$'()*,-.:[]_~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isAllowedInValue(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace

Result<Void> URLParameterEncoder::encode(const Parameters& parameters, net::Request& request) const {
  if (!request.url) return NetworkRouterError::invalidUrl();
  std::vector<net::QueryItem> items;
  items.reserve(parameters.size());
  for (const auto& [name, value] : parameters) items.push_back({name, percentEncoded(queryText(value))});
  auto url = net::settingQueryItems(*request.url, items);
  if (!url) return NetworkRouterError::invalidUrl();
  request.url = std::move(*url);
  return Void{};
}

Result<Void> JSONParameterEncoder::encode(const Parameters& parameters, net::Request& request) const {
  auto body = jsonText(parameters);
  if (!body) return NetworkRouterError::encoding(parameters);
  request.body = std::move(*body);
  request.headers.set("Content-Type", "application/json");
  return Void{};
}

}  // namespace vessora
